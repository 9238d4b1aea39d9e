#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvella::core::sharing {

// The service writes the nil UUID where a task has no project resource or no
// parent; it never names a resource.
inline constexpr std::string_view k_nil_id = "00000000-0000-0000-0000-000000000000";

inline bool names_resource(const std::optional<std::string>& id) { return id && *id != k_nil_id; }

}  // namespace korvella::core::sharing
