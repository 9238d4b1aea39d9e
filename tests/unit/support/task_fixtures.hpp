#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"

// Task and project records as the service answers them, for the tests of the
// task operations.
namespace korvella::testing {

// A task with the members every task carries; `extra` members are merged in.
nlohmann::json task_json(std::string_view id, std::string_view project_id,
                         const nlohmann::json& extra = nlohmann::json::object());

// A project; `extra` members (resourceId, orgId, ...) are merged in.
nlohmann::json project_json(std::string_view id, const nlohmann::json& extra = nlohmann::json::object());

// The plaintext of a sealed text opened with a key and binding, or nothing.
std::optional<std::string> opened(const nlohmann::json& sealed_text, ByteView key, std::string_view binding);

// The scheme and epoch bytes of a sealed text.
std::pair<int, int> scheme_and_epoch(const nlohmann::json& sealed_text);

}  // namespace korvella::testing
