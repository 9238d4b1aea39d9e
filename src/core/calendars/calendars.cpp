/*
 * Creates, updates, archives, restores and deletes calendars through the service, sealing the name
 * on the way out and opening the answer into a view. Create seals first and sends once. Update
 * reads the calendar from the listing, then either previews or sends up to two writes: one for the
 * name, one for the plaintext fields. The other three write by id without reading first, and their
 * previews return before the session is used. A failed step ends the call at once with its error.
 */
#include "core/calendars/calendars.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/view/calendar_views.hpp"
#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/calendars.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::calendars {
namespace {

// Sealing and opening must both pass this same text; a name sealed with one id's text does not
// open with another's.
std::string calendar_aad(std::string_view calendar_id) {
  return crypto::content_aad(crypto::kind::calendar, calendar_id);
}

// A calendar's name document holds the name alone.
Result<std::string> seal_name(const SecretString& name, ByteView dek, std::string_view calendar_id) {
  TRY_ASSIGN(std::string sealed,
             records::seal_content(records::NamedContent{name, std::nullopt, std::nullopt}, dek,
                                   calendar_aad(calendar_id)));
  return sealed;
}

// Archived calendars are listed too: they can be renamed and restyled. The
// suffix tells the lookup before the update from the one after it.
Result<records::Calendar> find_calendar(api::TokenSession& tokens, std::string_view calendar_id,
                                        std::string_view missing_suffix = "") {
  TRY_ASSIGN(std::vector<records::Calendar> calendars, endpoints::list_calendars(tokens, true));
  const auto found = std::ranges::find(calendars, calendar_id, &records::Calendar::id);
  if (found == calendars.end()) {
    return std::unexpected(CliError::api(404, fmt::format("calendar {} not found{}", calendar_id, missing_suffix)));
  }
  // The vector is a local that ends here, so the match is moved out instead of copied; the vector
  // must stay non-const for that to work.
  return std::move(*found);
}

// Tests whether a field was given, not what it holds: is_visible = false or sort_order = 0 counts
// as a change. The name is left out because it travels in its own request.
bool changes_metadata(const CalendarChanges& changes) {
  return changes.color_token || changes.is_visible || changes.sort_order || changes.kind || changes.is_default;
}

nlohmann::json update_preview(std::string_view calendar_id, const records::Calendar& calendar,
                              ByteView dek, const CalendarChanges& changes) {
  const std::optional<records::NamedContent> stored =
      view::read_sealed_named_content(dek, calendar.encrypted_content, calendar_aad(calendar.id)).take_document();
  // A stored name that yields no document shows as null, in the proposal too when no new name is
  // given; the preview itself still succeeds.
  const nlohmann::json current_name = stored ? view::secret_text(stored->name) : nlohmann::json(nullptr);
  // Each proposed value falls back to the stored one. With a stored colour "blue" and only
  // is_visible = false given, the proposal keeps "blue", shows isVisible false, and "renamed" is
  // false.
  return {
      {"current",
       {{"colorToken", calendar.color_token},
        {"isDefault", calendar.is_default},
        {"isVisible", calendar.is_visible},
        {"name", current_name}}},
      {"id", calendar_id},
      {"proposed",
       {{"colorToken", changes.color_token.value_or(calendar.color_token)},
        {"isDefault", changes.is_default.value_or(calendar.is_default)},
        {"isVisible", changes.is_visible.value_or(calendar.is_visible)},
        {"kind", changes.kind.value_or(calendar.kind)},
        {"name", changes.name ? view::secret_text(*changes.name) : current_name}}},
      {"renamed", changes.name.has_value()},
  };
}

}  // namespace

Result<OpOutcome> create_calendar(session::Session& session, ByteView dek, const NewCalendar& calendar) {
  // The id is made here, not by the service, because the name must be bound to it before anything
  // is sent; the request then carries the same id, or the name would not open afterwards.
  endpoints::CreateCalendarRequest request{
      .id = crypto::new_uuid_v7(),
      .encrypted_content = {},
      .color_token = calendar.color_token,
      .is_visible = calendar.is_visible,
      .sort_order = calendar.sort_order,
      .kind = calendar.kind,
  };
  TRY_ASSIGN(request.encrypted_content, seal_name(calendar.name, dek, request.id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Calendar created, endpoints::create_calendar(tokens, request));
  return OpOutcome::applied(view::calendar_view(created, dek));
}

Result<OpOutcome> update_calendar(session::Session& session, ByteView dek, std::string_view calendar_id,
                                  const CalendarChanges& changes, bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Calendar calendar, find_calendar(tokens, calendar_id));
  if (!apply) return OpOutcome::dry_run("update_calendar", update_preview(calendar_id, calendar, dek, changes));
  if (changes.name) {
    TRY_ASSIGN(std::string sealed, seal_name(*changes.name, dek, calendar_id));
    TRY(endpoints::reseal_calendar(tokens, calendar_id, endpoints::ResealRequest{std::move(sealed)}));
  }
  // With a name and a colour given, both requests go out and the view comes from this second
  // answer. With a name alone, this is skipped and the calendar is listed again. With nothing
  // given, no write is sent, yet the result is still Applied, with the calendar as listed.
  if (changes_metadata(changes)) {
    const endpoints::UpdateCalendarRequest request{
        .color_token = changes.color_token,
        .is_visible = changes.is_visible,
        .sort_order = changes.sort_order,
        .kind = changes.kind,
        .is_default = changes.is_default,
    };
    TRY_ASSIGN(const records::Calendar updated, endpoints::update_calendar(tokens, calendar_id, request));
    return OpOutcome::applied(view::calendar_view(updated, dek));
  }
  // The reseal answers nothing: the calendar as it now stands comes from the listing.
  TRY_ASSIGN(const records::Calendar listed,
             find_calendar(tokens, calendar_id, " after update"));
  return OpOutcome::applied(view::calendar_view(listed, dek));
}

Result<OpOutcome> archive_calendar(session::Session& session, ByteView dek, std::string_view calendar_id,
                                   bool apply) {
  if (!apply) {
    return OpOutcome::dry_run(
        "archive_calendar",
        {{"id", calendar_id},
         {"note", "Hides the calendar; its blocks stay attached. The default calendar cannot be archived."}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Calendar archived, endpoints::archive_calendar(tokens, calendar_id));
  return OpOutcome::applied(view::calendar_view(archived, dek));
}

Result<OpOutcome> unarchive_calendar(session::Session& session, ByteView dek, std::string_view calendar_id,
                                     bool apply) {
  if (!apply) {
    return OpOutcome::dry_run(
        "unarchive_calendar",
        {{"id", calendar_id}, {"note", "Restores the calendar and makes it visible again."}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Calendar restored, endpoints::unarchive_calendar(tokens, calendar_id));
  return OpOutcome::applied(view::calendar_view(restored, dek));
}

Result<OpOutcome> delete_calendar(session::Session& session, std::string_view calendar_id, bool apply) {
  if (!apply) {
    return OpOutcome::dry_run(
        "delete_calendar",
        {{"id", calendar_id},
         {"note", "Blocks in this calendar move to the default calendar. The default itself cannot be deleted."}});
  }
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_calendar(tokens, calendar_id));
  // The request yields no calendar to show, so the result is built from the given id.
  return OpOutcome::applied({{"deleted", true}, {"id", calendar_id}});
}

}  // namespace korvella::core::calendars
