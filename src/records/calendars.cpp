#include "records/calendars.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<Calendar>) {
  using R = Calendar;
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

const json::RecordTable& record_table(json::Tag<CalendarBlockContent>) {
  using R = CalendarBlockContent;
  static constexpr json::FieldSpec fields[] = {
      field<&R::title>("title", required),
      field<&R::location>("location", defaulted),
      field<&R::description>("description", defaulted),
  };
  static constexpr json::RecordTable table{"CalendarBlockContent", fields};
  return table;
}

std::size_t calendar_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<Calendar>{}), key);
}

}  // namespace korvella::records
