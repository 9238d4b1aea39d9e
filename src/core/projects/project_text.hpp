#pragma once

#include <optional>
#include <string_view>

#include "base/secret.hpp"

// The trimming rules for the descriptive texts a person gives a project (also
// used for calendar blocks).
namespace korvella::core::projects {

// Absent stays absent; otherwise the text without white space at either end,
// and absent when nothing is left.
std::optional<SecretString> trimmed_text(const std::optional<SecretString>& text);

// A task-key prefix as it is sealed: trimmed and in upper case (full mapping,
// so one character may become several); nothing when it trims to empty, which
// means "no prefix". Its characters and length are the service's to judge.
std::optional<SecretString> task_key_prefix(std::string_view text);

}  // namespace korvella::core::projects
