/*
 * Lists habits through an operation whose query is built by hand: the options become pairs, and
 * send takes the finished path as it is.
 */
#include "endpoints/habits.hpp"

namespace korvella::endpoints {

namespace {
constexpr Operation<Get, 0, std::vector<records::Habit>> k_list_habits{"list_habits", "/api/habits/"};
}  // namespace

Result<std::vector<records::Habit>> list_habits(api::TokenSession& session, const HabitListOptions& options) {
  const QueryPair pairs[] = {
      {"weekStart", options.week_start},
      {"include", "all"},
      {"includeArchived", true_when(options.include_archived)},
  };
  return k_list_habits.send(session, build_query_string(k_list_habits.endpoint.path, pairs));
}

}  // namespace korvella::endpoints
