#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace korvella::cli {

// The value as pretty JSON with two-blank indentation, or "{}" when it cannot be
// written as JSON (text that is not UTF-8); the failure is dropped on purpose.
std::string json_text_or_empty_object(const nlohmann::json& value);

}  // namespace korvella::cli
