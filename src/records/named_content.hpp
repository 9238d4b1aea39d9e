#pragma once

#include <optional>
#include <string>

#include "json/type_info.hpp"

namespace korvella::records {

// The opened name document of labels, projects, sections, calendars, agents,
// workflow states, organizations and organization labels.
struct NamedContent {
  std::string name;
  std::optional<std::string> color;
  std::optional<std::string> description;
};

const json::RecordTable& record_table(json::Tag<NamedContent>);

}  // namespace korvella::records
