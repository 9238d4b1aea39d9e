#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// Calendars: named containers of time blocks. The name is the only content,
// sealed as {"name"} under the account data key and bound to the calendar's id
// ("calendar:{id}"); colour, visibility, order, kind and the default and
// archived flags are plaintext the service keeps. Nothing is validated here:
// the service judges kinds, colours and what may happen to the default.
//
// Every operation takes the open session and the account data key (`dek`) and
// returns Applied with the `calendar_view` of the service's answer unless said
// otherwise; a write with a preview returns DryRun, sending nothing, when
// `apply` is false.
namespace korvella::core::calendars {

struct NewCalendar {
  SecretString name{};  // sealed exactly as given, empty included
  std::optional<std::string> color_token{};
  std::optional<bool> is_visible{};
  std::optional<std::int32_t> sort_order{};
  std::optional<std::string> kind{};  // "Planning", "Subscription", "GoogleProjected"
};

// Only what is given changes.
struct CalendarChanges {
  std::optional<SecretString> name{};  // a rename: the name is sealed anew
  std::optional<std::string> color_token{};
  std::optional<bool> is_visible{};
  std::optional<std::int32_t> sort_order{};
  std::optional<std::string> kind{};
  std::optional<bool> is_default{};
};

// Always applies.
[[nodiscard]] Result<OpOutcome> create_calendar(session::Session& session, ByteView dek,
                                                const NewCalendar& calendar);

// Looks the calendar up among all calendars, archived ones included: Api 404
// "calendar {id} not found" otherwise, also for a preview. A rename is sent
// first (its own request), then the metadata when any is given; with no
// metadata the result is the calendar as listed again afterwards (Api 404
// "calendar {id} not found after update" when it is gone). A rename is not
// undone when the metadata write fails.
// Preview "update_calendar": {"current": {"colorToken", "isDefault",
// "isVisible", "name"}, "id", "proposed": {"colorToken", "isDefault",
// "isVisible", "kind", "name"}, "renamed"}.
[[nodiscard]] Result<OpOutcome> update_calendar(session::Session& session, ByteView dek,
                                                std::string_view calendar_id, const CalendarChanges& changes,
                                                bool apply);

// Previews {"id", "note"} built from the id alone; nothing is read first. The
// service refuses to archive or delete the default calendar.
[[nodiscard]] Result<OpOutcome> archive_calendar(session::Session& session, ByteView dek,
                                                 std::string_view calendar_id, bool apply);
[[nodiscard]] Result<OpOutcome> unarchive_calendar(session::Session& session, ByteView dek,
                                                   std::string_view calendar_id, bool apply);
// Applied: {"deleted": true, "id"}; the calendar's blocks move to the default.
[[nodiscard]] Result<OpOutcome> delete_calendar(session::Session& session, std::string_view calendar_id,
                                                bool apply);

}  // namespace korvella::core::calendars
