/*
 * Defines the JSON form of a calendar, with readers for one calendar or an array and a lookup from
 * key to field. All of them rest on the one table below, so a change to a key takes effect in
 * each.
 */
#include "records/calendars.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Calendar>) {
  using R = Calendar;
  // Only the sealed name may be missing; the flags and sort order are required, so their struct
  // defaults do not stand in for values that were not sent.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::encrypted_content>("encryptedContent", defaulted),
      field<&R::color_token>("colorToken", required),
      field<&R::is_visible>("isVisible", required),
      field<&R::sort_order>("sortOrder", required),
      field<&R::kind>("kind", required),
      field<&R::is_default>("isDefault", required),
      field<&R::is_archived>("isArchived", required),
  };
  static constexpr json::RecordTable table{"Calendar", fields};
  return table;
}

std::size_t calendar_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Calendar>{}), key);
}

json::ReadResult<Calendar> deserialize_calendar(json::Reader& reader) { return json::read<Calendar>(reader); }
json::ReadResult<std::vector<Calendar>> read_calendar_array(json::Reader& reader) {
  return json::read<std::vector<Calendar>>(reader);
}

}  // namespace korvella::records
