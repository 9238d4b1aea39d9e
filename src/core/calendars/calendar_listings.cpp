/*
 * Turns the service's block and calendar listings into JSON views. Each listing runs in two steps:
 * a fetch that needs the session but no key, then an opening that needs the account data key but
 * no session; the list functions chain the two. A fetch error is returned before the opening
 * starts, and the opening steps return plain vectors, with no error of their own to report.
 */
#include "core/calendars/calendar_listings.hpp"

#include <nlohmann/json.hpp>

#include "core/habits/habit_listings.hpp"
#include "core/view/calendar_views.hpp"
#include "endpoints/calendars.hpp"
#include "session/token_session.hpp"

namespace korvella::core::calendars {

Result<records::CalendarBlockWindow> fetch_calendar_blocks(session::Session& session, const BlockListQuery& query) {
  session::TokenSessionOf tokens(session);
  return endpoints::list_calendar_blocks(tokens, query.start, query.end);
}

std::vector<nlohmann::json> calendar_block_views(const std::vector<records::CalendarBlock>& blocks, ByteView dek,
                                                 bool sort_by_title) {
  std::vector<nlohmann::json> views;
  views.reserve(blocks.size());
  for (const records::CalendarBlock& block : blocks) views.push_back(view::calendar_block_view(block, dek));
  // The title is readable only once opened, so the sort runs over the finished views and not over
  // the sealed records.
  if (sort_by_title) habits::sort_views_by(views, "title");
  return views;
}

Result<std::vector<nlohmann::json>> list_calendar_block_views(session::Session& session, ByteView dek,
                                                              const BlockListQuery& query) {
  TRY_ASSIGN(const records::CalendarBlockWindow window, fetch_calendar_blocks(session, query));
  // Only the blocks are passed on; a caller that also needs the window's bounds has to use the
  // fetch itself.
  return calendar_block_views(window.blocks, dek, query.sort_by_title);
}

Result<std::vector<records::Calendar>> fetch_calendars(session::Session& session, bool include_archived) {
  session::TokenSessionOf tokens(session);
  return endpoints::list_calendars(tokens, include_archived);
}

std::vector<nlohmann::json> calendar_views(const std::vector<records::Calendar>& calendars, ByteView dek,
                                           bool sort_by_name) {
  std::vector<nlohmann::json> views;
  views.reserve(calendars.size());
  for (const records::Calendar& calendar : calendars) views.push_back(view::calendar_view(calendar, dek));
  if (sort_by_name) habits::sort_views_by(views, "name");
  return views;
}

Result<std::vector<nlohmann::json>> list_calendar_views(session::Session& session, ByteView dek,
                                                        bool include_archived, bool sort_by_name) {
  TRY_ASSIGN(const std::vector<records::Calendar> calendars, fetch_calendars(session, include_archived));
  return calendar_views(calendars, dek, sort_by_name);
}

}  // namespace korvella::core::calendars
