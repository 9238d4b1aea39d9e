#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvella::records {

// Tasks and task rows recur when they belong to a series or their frequency,
// compared without regard to ASCII case, is anything but "none".
bool recurs(const std::optional<std::string>& recurrence_series_id, std::string_view recurrence_frequency);

}  // namespace korvella::records
