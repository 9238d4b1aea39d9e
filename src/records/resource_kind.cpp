/*
 * Ties the two resource kinds to their JSON text and reads them through that table.
 */
#include "records/resource_kind.hpp"

namespace korvella::records {

const json::EnumTable& enum_table(json::Tag<ResourceKind>) {
  static constexpr json::EnumVariant variants[] = {
      json::variant(ResourceKind::Task, "Task"),
      json::variant(ResourceKind::Project, "Project"),
  };
  static constexpr json::EnumTable table{"ResourceKind", variants};
  return table;
}

std::string_view resource_kind_text(ResourceKind kind) {
  // Whatever is not Task comes out as "Project", so a new kind needs a branch here as well as a
  // variant in the table above.
  return kind == ResourceKind::Task ? "Task" : "Project";
}

json::ReadResult<ResourceKind> deserialize_resource_kind(json::Reader& reader) {
  return json::read<ResourceKind>(reader);
}

}  // namespace korvella::records
