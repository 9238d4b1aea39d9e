/*
 * Sends the two calendar reads whose query depends on the caller's options, which a table row with
 * a constant path cannot express. Each call turns its options into query pairs, joins them to the
 * operation's own path and hands the result to send, which does no filling of path values; neither
 * path has a "{}" to fill.
 */
#include "endpoints/calendars.hpp"

namespace korvella::endpoints {

namespace {
constexpr Operation<Get, 0, records::CalendarBlockWindow> k_list_calendar_blocks{"list_calendar_blocks",
                                                                                 "/api/calendar/blocks"};
constexpr Operation<Get, 0, std::vector<records::Calendar>> k_list_calendars{"list_calendars",
                                                                             "/api/calendars"};
}  // namespace

Result<records::CalendarBlockWindow> list_calendar_blocks(api::TokenSession& session,
                                                          std::optional<std::string_view> start,
                                                          std::optional<std::string_view> end) {
  // An absent bound is passed on as an empty optional, so its key stays out of the query.
  const QueryPair pairs[] = {{"start", start}, {"end", end}};
  return k_list_calendar_blocks.send(session,
                                     build_query_string(k_list_calendar_blocks.endpoint.path, pairs));
}

Result<std::vector<records::Calendar>> list_calendars(api::TokenSession& session, bool include_archived) {
  const QueryPair pairs[] = {{"includeArchived", true_when(include_archived)}};
  return k_list_calendars.send(session, build_query_string(k_list_calendars.endpoint.path, pairs));
}

}  // namespace korvella::endpoints
