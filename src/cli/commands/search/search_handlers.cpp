/*
 * Runs `search` by turning the arguments into a scope, fetching tasks early where the scope
 * includes them, and passing query, scope and tasks to search_content. The session is opened in
 * two stages so that the task request can overlap with unlocking the data key.
 */
#include "base/try.hpp"
#include "cli/commands/search/search_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/search/local_search.hpp"
#include "core/view/listing_printer.hpp"

namespace korvella::cli {
namespace {

// The switch has no default, so compilers that check enum switches can point out a missing kind.
// The return after it covers a value outside the enum.
core::search::SearchKind core_kind(SearchKind kind) {
  switch (kind) {
    case SearchKind::task:
      return core::search::SearchKind::task;
    case SearchKind::project:
      return core::search::SearchKind::project;
    case SearchKind::label:
      return core::search::SearchKind::label;
    case SearchKind::category:
      return core::search::SearchKind::category;
    case SearchKind::habit:
      return core::search::SearchKind::habit;
    case SearchKind::calendar:
      return core::search::SearchKind::calendar;
  }
  return core::search::SearchKind::task;
}

}  // namespace

ExitResult run_search(const GlobalArgs& globals, const SearchArgs& args) {
  const core::search::SearchScope scope{
      .kind = args.kind ? std::optional(core_kind(*args.kind)) : std::nullopt,
      .week = args.week,
      .start = args.start,
      .end = args.end,
  };
  TRY_ASSIGN(session::PendingSession pending, open_session_pending(globals));
  // Tasks are searched first; their pages travel while the data key unwraps,
  // and a failed fetch is reported only once the session is known to open.
  std::optional<Result<core::tasks::TaskList>> fetched;
  // Must run before finish(), which consumes `pending`.
  if (core::search::searches_tasks(scope)) {
    session::TokenSessionOf requests = pending.requests();
    fetched = core::tasks::fetch_listed_tasks(requests);
  }
  TRY_ASSIGN(session::OpenedSession opened, std::move(pending).finish());
  // Stays empty when the scope leaves tasks out, which differs from a fetched list with no tasks
  // in it.
  std::optional<core::tasks::TaskList> tasks;
  if (fetched) {
    TRY_ASSIGN(core::tasks::TaskList list, *fetched);
    tasks = std::move(list);
  }
  session::Session& session = opened.session;
  TRY_ASSIGN(const core::search::SearchOutcome outcome,
             core::search::search_content(session, session.dek, args.query, scope, std::move(tasks)));
  return core::view::print_search_results({globals.json, globals.quiet}, outcome.markers, outcome.matches);
}

}  // namespace korvella::cli
