#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/type_info.hpp"

namespace korvella::records {

// A personal label; its name is sealed content.
struct Label {
  std::string id;
  std::optional<std::string> encrypted_content;
  std::int32_t task_count = 0;
};

// An organization label sealed again under one project's key at one epoch, so
// members holding the project key can read it without the organization key.
struct ProjectLabel {
  std::string id;  // the organization label it projects
  std::string project_id;
  std::int32_t key_epoch = 0;  // any 32-bit value is kept; users open 0..255 only
  std::optional<std::string> encrypted_content;
};

const json::RecordTable& record_table(json::Tag<Label>);
const json::RecordTable& record_table(json::Tag<ProjectLabel>);

}  // namespace korvella::records
