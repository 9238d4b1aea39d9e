#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/type_info.hpp"

namespace korvella::records {

// A first-class calendar: its name is sealed content, the rest plaintext.
struct Calendar {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::string color_token;
  bool is_visible = false;  // a hidden calendar's blocks are filtered on the client
  std::int32_t sort_order = 0;
  std::string kind;  // "Planning", "Subscription", "GoogleProjected"; kept as sent
  bool is_default = false;
  bool is_archived = false;
};

// The opened content of a calendar block.
struct CalendarBlockContent {
  std::string title;
  std::optional<std::string> location;
  std::optional<std::string> description;
};

const json::RecordTable& record_table(json::Tag<Calendar>);
const json::RecordTable& record_table(json::Tag<CalendarBlockContent>);

std::size_t calendar_field_from_key(std::string_view key);

}  // namespace korvella::records
