#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::platform {

// Looks up one environment variable. A variable whose value is not valid UTF-8
// counts as unset, like one that is missing.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

std::optional<std::string> env_var(std::string_view name);

// The process environment as an EnvLookup; tests pass their own table instead.
EnvLookup process_env();

}  // namespace korvella::platform
