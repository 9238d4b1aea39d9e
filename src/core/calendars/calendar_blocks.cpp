/*
 * Creates, updates and deletes calendar blocks. Title, location and description are sealed with
 * the data key before a request is sent, while times, task, calendar and reminder go as plain
 * fields. The seal is bound to the series id, or to the block id for a single block, so both
 * writes must settle these ids before they seal. The service's answer becomes either a view of the
 * written block or a conflict. Update and delete without `apply` return a preview before any token
 * session is opened.
 */
#include "core/calendars/calendar_blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "api/write_response.hpp"
#include "base/text.hpp"
#include "core/view/calendar_views.hpp"
#include "core/view/json_values.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/calendars.hpp"
#include "records/content_sealing.hpp"
#include "records/recurrence.hpp"
#include "session/token_session.hpp"

namespace korvella::core::calendars {
namespace {

// The scope used by update and delete when the caller names none, so a change reaches a whole
// series only on request.
constexpr std::string_view k_this_occurrence = "ThisOccurrence";
// The widest window the block listing can name, every day a block's times can
// be written on: the one place a block's series can be read, wherever it is
// and wherever it moves to.
constexpr std::string_view k_first_listed_day = "0001-01-01";
constexpr std::string_view k_last_listed_day = "9999-12-31";

// A blank location or description is no location or description at all.
std::optional<SecretString> trimmed(const std::optional<SecretString>& text) {
  // Absent text and white space alone both give none, and other text loses its outer white space:
  // "  Room 4 " is sealed as "Room 4".
  if (!text) return std::nullopt;
  const std::string_view kept = trim_white_space(text->view());
  if (kept.empty()) return std::nullopt;
  return SecretString(kept);
}

// Every occurrence of a series opens with the series binding; a single block
// with its own.
std::string block_binding(std::string_view block_id, const std::optional<std::string>& series_id) {
  // Content has to be opened with the binding it was sealed with. Once there is a series id, the
  // block id plays no part.
  return series_id ? crypto::content_aad(crypto::kind::series, *series_id)
                   : crypto::content_aad(crypto::kind::calendar_block, block_id);
}

Result<std::string> seal_block_content(const BlockContent& content, ByteView dek, std::string_view binding) {
  // The title goes in as given; only location and description are trimmed.
  const records::CalendarBlockContent document{content.title, trimmed(content.location),
                                               trimmed(content.description)};
  TRY_ASSIGN(std::string sealed, records::seal_content(document, dek, binding));
  return sealed;
}

// A conflict comes back as an outcome, not as an error, so callers must tell the two outcomes
// apart themselves.
OpOutcome written_block(api::WriteResponse<records::CalendarBlock> answer, ByteView dek) {
  if (auto* accepted = std::get_if<api::Accepted<records::CalendarBlock>>(&answer)) {
    return OpOutcome::applied(view::calendar_block_view(accepted->record, dek));
  }
  return OpOutcome::conflict(std::get<api::Conflict>(answer).value());
}

// The series of the block as the service lists it, or none for a single
// block. The listing is the only place a block's series can be read, so a
// block it does not hold is refused rather than guessed at.
Result<std::optional<std::string>> listed_series(api::TokenSession& tokens, std::string_view block_id) {
  TRY_ASSIGN(const records::CalendarBlockWindow window,
             endpoints::list_calendar_blocks(tokens, k_first_listed_day, k_last_listed_day));
  const auto found = std::ranges::find(window.blocks, block_id, &records::CalendarBlock::id);
  if (found == window.blocks.end()) {
    return std::unexpected(CliError::refused(fmt::format(
        "cannot tell whether calendar block {} belongs to a recurring series (the block listing does not hold "
        "it); pass its series id to move it",
        block_id)));
  }
  // An empty optional here is an answer, "a single block", and differs from the error above, which
  // means the series is unknown.
  return found->recurrence_series_id;
}

// Built from the arguments alone, with nothing looked up: "recurring" says whether the caller
// passed a series id, so false does not prove a single block. Changes to location and description
// are not shown.
nlohmann::json update_preview(std::string_view block_id, const CalendarBlockChanges& changes,
                              std::string_view scope) {
  return {
      {"id", block_id},
      {"proposed",
       {{"endsAt", changes.timing.ends_at},
        {"korvellaCalendarId", view::text_or_null(changes.timing.korvella_calendar_id)},
        {"startsAt", changes.timing.starts_at},
        {"taskId", view::text_or_null(changes.timing.task_id)},
        {"title", view::secret_text(changes.content.title)}}},
      {"recurrenceScope", scope},
      {"recurring", changes.recurrence_series_id.has_value()},
  };
}

}  // namespace

// The block's id is made here rather than taken from the service's answer, because the content is
// sealed under it before the request goes out.
Result<OpOutcome> create_calendar_block(session::Session& session, ByteView dek, const NewCalendarBlock& block) {
  const BlockTiming& timing = block.timing;
  endpoints::CreateCalendarBlockRequest request{
      .id = crypto::new_uuid_v7(),
      .encrypted_content = {},
      .starts_at = timing.starts_at,
      .ends_at = timing.ends_at,
      .task_id = timing.task_id,
      .allow_soft_conflict = timing.allow_soft_conflict,
      .recurrence = timing.recurrence,
      .recurrence_series_id = std::nullopt,
      .reminder_minutes_before = timing.reminder_minutes_before,
      .korvella_calendar_id = timing.korvella_calendar_id,
  };
  // A repeating block needs its series id before the content is sealed, as the binding below is
  // made from it. Without a frequency, or with one that does not recur, the block is bound to its
  // own id.
  if (timing.recurrence.frequency && records::recurs(std::nullopt, *timing.recurrence.frequency)) {
    request.recurrence_series_id = crypto::new_uuid_v7();
  }
  TRY_ASSIGN(request.encrypted_content,
             seal_block_content(block.content, dek, block_binding(request.id, request.recurrence_series_id)));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(api::WriteResponse<records::CalendarBlock> answer, endpoints::create_calendar_block(tokens, request));
  return written_block(std::move(answer), dek);
}

Result<OpOutcome> update_calendar_block(session::Session& session, ByteView dek, std::string_view block_id,
                                        const CalendarBlockChanges& changes, bool apply) {
  const std::string scope = changes.recurrence_scope.value_or(std::string(k_this_occurrence));
  if (!apply) return OpOutcome::dry_run("update_calendar_block", update_preview(block_id, changes, scope));
  session::TokenSessionOf tokens(session);
  std::optional<std::string> series_id = changes.recurrence_series_id;
  // The listing is read only when the caller gave no series id. A given id is used as it stands,
  // so it must be the block's real series.
  if (!series_id) {
    TRY_ASSIGN(series_id, listed_series(tokens, block_id));
  }
  const BlockTiming& timing = changes.timing;
  // The request carries the series id just as the caller gave it; one found in the listing serves
  // the binding alone.
  endpoints::UpdateCalendarBlockRequest request{
      .encrypted_content = {},
      .starts_at = timing.starts_at,
      .ends_at = timing.ends_at,
      .task_id = timing.task_id,
      .allow_soft_conflict = timing.allow_soft_conflict,
      .recurrence = timing.recurrence,
      .recurrence_scope = scope,
      .recurrence_series_id = changes.recurrence_series_id,
      .reminder_minutes_before = timing.reminder_minutes_before,
      .korvella_calendar_id = timing.korvella_calendar_id,
  };
  // Uses series_id, not the request's own field: for a block found in a series whose id the caller
  // left out, that field is empty and would give the single-block binding.
  TRY_ASSIGN(request.encrypted_content,
             seal_block_content(changes.content, dek, block_binding(block_id, series_id)));
  TRY_ASSIGN(api::WriteResponse<records::CalendarBlock> answer,
             endpoints::update_calendar_block(tokens, block_id, request));
  return written_block(std::move(answer), dek);
}

// Needs no data key and no series lookup, since no content is sealed or opened.
Result<OpOutcome> delete_calendar_block(session::Session& session, std::string_view block_id,
                                        const std::optional<std::string>& recurrence_scope, bool apply) {
  const std::string scope = recurrence_scope.value_or(std::string(k_this_occurrence));
  nlohmann::json result = {{"id", block_id}, {"recurrenceScope", scope}};
  if (!apply) return OpOutcome::dry_run("delete_calendar_block", std::move(result));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_calendar_block(tokens, block_id, scope));
  // Set after the service has accepted the deletion; a preview has the same id and scope but no
  // "deleted" member.
  result["deleted"] = true;
  return OpOutcome::applied(std::move(result));
}

}  // namespace korvella::core::calendars
