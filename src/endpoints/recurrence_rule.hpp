#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "endpoints/body_table.hpp"

namespace korvella::endpoints {

// The repeat rule that task and calendar-block writes carry alike, written in
// place among the body's own keys; every part is left out when absent.
struct RecurrenceRule {
  std::optional<std::string> frequency;   // "None", "Daily", "Weekly", "Monthly", "Yearly"
  std::optional<std::int32_t> interval;   // every N periods
  std::optional<std::int32_t> days_mask;  // Sunday 1, Monday 2, ... Saturday 64
  std::optional<std::string> ends_on;     // YYYY-MM-DD
  std::optional<std::int32_t> count;      // occurrences
};

const BodyTable& body_table(BodyTag<RecurrenceRule>);

}  // namespace korvella::endpoints
