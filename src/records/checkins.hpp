#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_info.hpp"

namespace korvella::records {

// How a habit went on one day. Only the note is content (sealed); status,
// value, duration and the completed checklist items are plaintext metadata.
struct CheckIn {
  std::string id;
  std::string habit_id;
  std::string date;
  std::string status;
  std::optional<double> value;
  std::optional<std::int32_t> duration_minutes;
  std::vector<std::string> checklist_item_ids;
  std::optional<std::string> encrypted_content;
  std::string created_at;
  std::string updated_at;
};

const json::RecordTable& record_table(json::Tag<CheckIn>);

std::size_t check_in_field_from_key(std::string_view key);

}  // namespace korvella::records
