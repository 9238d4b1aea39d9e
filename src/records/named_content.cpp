/*
 * Gives the JSON field table for NamedContent: a name must be present, while an absent color or
 * description leaves its optional empty rather than failing the read.
 */
#include "records/named_content.hpp"

#include "json/record.hpp"

namespace korvella::records {

const json::RecordTable& record_table(json::Tag<NamedContent>) {
  using enum json::Presence;
  using json::field;
  using R = NamedContent;
  static constexpr json::FieldSpec fields[] = {
      field<&R::name>("name", required),
      field<&R::color>("color", defaulted),
      field<&R::description>("description", defaulted),
  };
  static constexpr json::RecordTable table{"NamedContent", fields};
  return table;
}

}  // namespace korvella::records
