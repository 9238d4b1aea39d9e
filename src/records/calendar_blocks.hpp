#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

namespace korvella::records {

// One time block. Title, location and description are sealed content; times,
// words and ids are the service's plaintext text, kept as sent.
struct CalendarBlock {
  std::string id;
  std::string connection_id;
  std::string calendar_id;
  std::optional<std::string> korvella_calendar_id;
  std::optional<std::string> google_event_id;
  // Sealed under the block's id, or under its series id for a recurring block.
  std::optional<std::string> encrypted_content;
  std::optional<std::string> task_id;
  std::optional<bool> task_is_completed;
  std::optional<std::string> task_completed_at;
  std::string starts_at;
  std::string ends_at;
  std::string busy_status;
  std::string ownership;
  std::string source_kind;
  std::optional<std::string> recurrence_series_id;
  std::string recurrence_frequency;  // "None" for a block that does not recur
  std::int32_t recurrence_interval = 0;
  std::optional<std::int32_t> recurrence_days_mask;  // Sunday 1 ... Saturday 64
  std::optional<std::string> recurrence_ends_on;
  std::optional<std::int32_t> recurrence_count;
  std::vector<std::int32_t> reminder_minutes_before;
  std::string last_synced_at;
  bool is_korvella_owned = false;
};

// The blocks of one time window, with the bounds as the service applied them.
struct CalendarBlockWindow {
  std::string starts_at;
  std::string ends_at;
  std::vector<CalendarBlock> blocks;
};

const json::RecordTable& record_table(json::Tag<CalendarBlock>);
const json::RecordTable& record_table(json::Tag<CalendarBlockWindow>);

std::size_t calendar_block_field_from_key(std::string_view key);

}  // namespace korvella::records
