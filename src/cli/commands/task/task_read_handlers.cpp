#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "cli/write_gate.hpp"
#include "core/tasks/task_listing.hpp"
#include "core/view/detail_printers.hpp"
#include "core/view/listing_printer.hpp"

namespace korvella::cli {
namespace {

core::tasks::TaskListQuery list_query(const TaskListArgs& args) {
  return core::tasks::TaskListQuery{
      .include_closed = args.all,
      .contains = args.contains,
      .project = args.project,
      .section = args.section,
      .label = args.label,
      .sort_by_title = args.sort == TitleSortArg::title,
  };
}

}  // namespace

ExitResult run_task_list(const GlobalArgs& globals, const TaskListArgs& args) {
  TRY_ASSIGN(session::PendingSession pending, open_session_pending(globals));
  // The pages need no key: they travel while the data key unwraps. A failed
  // fetch is reported only once the session is known to open, so the error is
  // the one an opened session would have met.
  session::TokenSessionOf requests = pending.requests();
  auto fetched = core::tasks::fetch_listed_tasks(requests);
  TRY_ASSIGN(session::OpenedSession opened, std::move(pending).finish());
  TRY_ASSIGN(core::tasks::TaskList tasks, fetched);
  session::Session& session = opened.session;
  core::view::TaskListPrinter printer(output_flags(globals));
  TRY_ASSIGN(const bool filter_incomplete,
             core::tasks::for_each_opened_task(
                 session, session.dek, list_query(args), std::move(tasks),
                 [&](const records::Task& task, core::view::OpenedTask&& opened) { printer.add(task, opened); }));
  return printer.finish(filter_incomplete);
}

ExitResult run_task_get(const GlobalArgs& globals, const TaskIdArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(const nlohmann::json view, core::tasks::get_task_view(session, session.dek, args.id));
  return core::view::print_task_detail(output_flags(globals), view);
}

}  // namespace korvella::cli
