#pragma once

#include <string_view>

#include "json/enum_table.hpp"
#include "json/record.hpp"

namespace korvella::records {

// The kind of a shareable resource; its JSON text is the variant's name.
enum class ResourceKind { Task, Project };

const json::EnumTable& enum_table(json::Tag<ResourceKind>);

// "Task" or "Project", as the service and query values spell it.
std::string_view resource_kind_text(ResourceKind kind);

json::ReadResult<ResourceKind> deserialize_resource_kind(json::Reader& reader);

}  // namespace korvella::records
