#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "records/content_documents.hpp"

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

const json::RecordTable& record_table(json::Tag<Calendar>);

json::ReadResult<Calendar> deserialize_calendar(json::Reader& reader);
json::ReadResult<std::vector<Calendar>> read_calendar_array(json::Reader& reader);

std::size_t calendar_field_from_key(std::string_view key);

}  // namespace korvella::records
