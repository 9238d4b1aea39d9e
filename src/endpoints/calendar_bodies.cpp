#include "endpoints/calendar_bodies.hpp"

#include "endpoints/body_fields.hpp"

namespace korvella::endpoints {

using body::always;
using body::omitted_when_absent;

const BodyTable& body_table(BodyTag<CreateCalendarRequest>) {
  using R = CreateCalendarRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      omitted_when_absent<&R::color_token>("colorToken"),
      omitted_when_absent<&R::is_visible>("isVisible"),
      omitted_when_absent<&R::sort_order>("sortOrder"),
      omitted_when_absent<&R::kind>("kind"),
  };
  static constexpr BodyTable table{"CreateCalendarRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<UpdateCalendarRequest>) {
  using R = UpdateCalendarRequest;
  static constexpr BodyField fields[] = {
      omitted_when_absent<&R::color_token>("colorToken"), omitted_when_absent<&R::is_visible>("isVisible"),
      omitted_when_absent<&R::sort_order>("sortOrder"),   omitted_when_absent<&R::kind>("kind"),
      omitted_when_absent<&R::is_default>("isDefault"),
  };
  static constexpr BodyTable table{"UpdateCalendarRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<CreateCalendarBlockRequest>) {
  using R = CreateCalendarBlockRequest;
  static constexpr BodyField fields[] = {
      always<&R::id>("id"),
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::starts_at>("startsAt"),
      always<&R::ends_at>("endsAt"),
      omitted_when_absent<&R::task_id>("taskId"),
      always<&R::allow_soft_conflict>("allowSoftConflict"),
      body::flattened<&R::recurrence>(),
      omitted_when_absent<&R::recurrence_series_id>("recurrenceSeriesId"),
      omitted_when_absent<&R::reminder_minutes_before>("reminderMinutesBefore"),
      omitted_when_absent<&R::korvella_calendar_id>("korvellaCalendarId"),
  };
  static constexpr BodyTable table{"CreateCalendarBlockRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<UpdateCalendarBlockRequest>) {
  using R = UpdateCalendarBlockRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
      always<&R::starts_at>("startsAt"),
      always<&R::ends_at>("endsAt"),
      omitted_when_absent<&R::task_id>("taskId"),
      always<&R::allow_soft_conflict>("allowSoftConflict"),
      body::flattened<&R::recurrence>(),
      always<&R::recurrence_scope>("recurrenceScope"),
      omitted_when_absent<&R::recurrence_series_id>("recurrenceSeriesId"),
      omitted_when_absent<&R::reminder_minutes_before>("reminderMinutesBefore"),
      omitted_when_absent<&R::korvella_calendar_id>("korvellaCalendarId"),
  };
  static constexpr BodyTable table{"UpdateCalendarBlockRequest", fields};
  return table;
}

const BodyTable& body_table(BodyTag<ResealRequest>) {
  using R = ResealRequest;
  static constexpr BodyField fields[] = {
      always<&R::encrypted_content>("encryptedContent"),
  };
  static constexpr BodyTable table{"ResealRequest", fields};
  return table;
}

}  // namespace korvella::endpoints
