#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "endpoints/recurrence_rule.hpp"
#include "session/session.hpp"

// Calendar blocks: a start and an end with a sealed title, location and
// description. The content is sealed under the account data key; a single
// block's is bound to the block ("calendarblock:{id}"), a recurring block's to
// its series ("series:{sid}") so that every occurrence opens alike. Times,
// recurrence words and reminders go to the service as given: it lays series
// out, checks overlaps and answers a clash with a conflict report (HTTP 409),
// which comes back as the Conflict outcome, never as an error, and is never
// retried here.
namespace korvella::core::calendars {

// The sealed part of a block. Every write replaces it whole; the location and
// the description are trimmed, and one that is blank is left out.
struct BlockContent {
  SecretString title{};  // sealed exactly as given
  std::optional<SecretString> location{};
  std::optional<SecretString> description{};
};

// The plaintext part every block write sends.
struct BlockTiming {
  std::string starts_at{};  // ISO 8601, not parsed here
  std::string ends_at{};
  std::optional<std::string> task_id{};
  bool allow_soft_conflict = false;
  endpoints::RecurrenceRule recurrence{};
  std::optional<std::vector<std::int32_t>> reminder_minutes_before{};
  // Create: absent files the block under the default calendar. Update: absent
  // leaves it where it is.
  std::optional<std::string> korvella_calendar_id{};
};

struct NewCalendarBlock {
  BlockContent content{};
  BlockTiming timing{};
};

struct CalendarBlockChanges {
  BlockContent content{};
  BlockTiming timing{};
  // The block's series. When absent, the block listing tells whether the
  // block belongs to one (see update_calendar_block).
  std::optional<std::string> recurrence_series_id{};
  std::optional<std::string> recurrence_scope{};  // absent: "ThisOccurrence"; sent unchanged
};

// Always applies. A frequency other than "none" (in any letter case) makes a
// series: a new series id, sent with the block, binds the content.
// Applied: the `calendar_block_view` of the created block; or Conflict.
[[nodiscard]] Result<OpOutcome> create_calendar_block(session::Session& session, ByteView dek,
                                                      const NewCalendarBlock& block);

// Preview "update_calendar_block" from the inputs alone: {"id", "proposed":
// {"endsAt", "korvellaCalendarId", "startsAt", "taskId", "title"},
// "recurrenceScope", "recurring"}.
// Applied: the `calendar_block_view` of the moved block; or Conflict.
// The times go out as given, unread. Without a series id the block is looked
// up in a listing of every day a block can be on (no endpoint reads one
// block), and sealed under its series when it has one (the series id is then
// not sent: the request stays as the caller built it). A block the listing
// does not hold is refused: sealing it under its own id when it belongs to a
// series would make its content unreadable.
[[nodiscard]] Result<OpOutcome> update_calendar_block(session::Session& session, ByteView dek,
                                                      std::string_view block_id,
                                                      const CalendarBlockChanges& changes, bool apply);

// Preview "delete_calendar_block": {"id", "recurrenceScope"}; applied:
// {"deleted": true, "id", "recurrenceScope"}.
[[nodiscard]] Result<OpOutcome> delete_calendar_block(session::Session& session, std::string_view block_id,
                                                      const std::optional<std::string>& recurrence_scope,
                                                      bool apply);

}  // namespace korvella::core::calendars
