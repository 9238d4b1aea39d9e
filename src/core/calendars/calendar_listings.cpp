#include "core/calendars/calendar_listings.hpp"

#include <nlohmann/json.hpp>

#include "core/habits/habit_listings.hpp"
#include "core/view/calendar_views.hpp"
#include "endpoints/calendars.hpp"
#include "session/token_session.hpp"

namespace korvella::core::calendars {

Result<std::vector<nlohmann::json>> list_calendar_block_views(session::Session& session, ByteView dek,
                                                              const BlockListQuery& query) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::CalendarBlockWindow window,
             endpoints::list_calendar_blocks(tokens, query.start, query.end));
  std::vector<nlohmann::json> views;
  views.reserve(window.blocks.size());
  for (const records::CalendarBlock& block : window.blocks) views.push_back(view::calendar_block_view(block, dek));
  if (query.sort_by_title) habits::sort_views_by(views, "title");
  return views;
}

Result<std::vector<nlohmann::json>> list_calendar_views(session::Session& session, ByteView dek,
                                                        bool include_archived, bool sort_by_name) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Calendar> calendars, endpoints::list_calendars(tokens, include_archived));
  std::vector<nlohmann::json> views;
  views.reserve(calendars.size());
  for (const records::Calendar& calendar : calendars) views.push_back(view::calendar_view(calendar, dek));
  if (sort_by_name) habits::sort_views_by(views, "name");
  return views;
}

}  // namespace korvella::core::calendars
