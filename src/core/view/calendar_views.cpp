/*
 * Opens the sealed content of time blocks and calendars with the account data key and sets it
 * beside the plain fields as JSON. Both views take the same path: the associated data is computed
 * from the record's ids, the content is read together with a ViewContentStatus, the object is
 * built, and the object and status go to apply_view_markers. The status has to be passed to the
 * read before the markers are applied, since it carries the outcome from one to the other.
 */
#include "core/view/calendar_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// The associated data has to equal what was used at sealing, or the content does not open. With
// the series id, the same sealed content opens for each block of that series; a block without a
// series uses its own id.
std::string block_aad(const records::CalendarBlock& block) {
  if (block.recurrence_series_id)
    return crypto::content_aad(crypto::kind::series, *block.recurrence_series_id);
  return crypto::content_aad(crypto::kind::calendar_block, block.id);
}

}  // namespace

nlohmann::json calendar_block_view(const records::CalendarBlock& block, ByteView key) {
  ViewContentStatus status;
  // The whole document goes under the one field name "title". When it does not open, description
  // and location are null too, without being named here.
  const auto content = record_content_status(
      status, "title", read_sealed_calendar_block_content(key, block.encrypted_content, block_aad(block)));
  nlohmann::json view = {
      {"busyStatus", block.busy_status},
      {"description", content ? text_or_null(content->description) : nlohmann::json(nullptr)},
      {"endsAt", block.ends_at},
      {"id", block.id},
      {"isKorvellaOwned", block.is_korvella_owned},
      {"korvellaCalendarId", text_or_null(block.korvella_calendar_id)},
      {"location", content ? text_or_null(content->location) : nlohmann::json(nullptr)},
      {"ownership", block.ownership},
      {"recurrenceSeriesId", text_or_null(block.recurrence_series_id)},
      {"reminderMinutesBefore", block.reminder_minutes_before},
      {"startsAt", block.starts_at},
      {"taskId", text_or_null(block.task_id)},
      {"title", content ? secret_text(content->title) : nlohmann::json(nullptr)},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json calendar_view(const records::Calendar& calendar, ByteView key) {
  ViewContentStatus status;
  // Opened ahead of the object because the same call is handed the status that the markers need
  // later.
  auto name = name_or_untitled(
      status, read_sealed_named_content(key, calendar.encrypted_content,
                                        crypto::content_aad(crypto::kind::calendar, calendar.id)));
  nlohmann::json view = {
      {"colorToken", calendar.color_token},
      {"id", calendar.id},
      {"isArchived", calendar.is_archived},
      {"isDefault", calendar.is_default},
      {"isVisible", calendar.is_visible},
      {"kind", calendar.kind},
      {"name", std::move(name)},
      {"sortOrder", calendar.sort_order},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

}  // namespace korvella::core::view
