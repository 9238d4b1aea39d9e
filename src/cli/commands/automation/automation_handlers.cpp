/*
 * Runs `automation evaluate`: opens a session, has the core evaluate the change feed from the
 * given cursor, and prints the resulting report as JSON. Unless --json is set, a one-line summary
 * drawn from the same report follows on the error stream.
 */
#include <fmt/format.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/automation/automation_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/automation/evaluate_task_automations.hpp"
#include "core/view/json_output.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::cli {
namespace {

// A cursor beyond the signed range is kept at its top rather than wrapped to a
// negative number, which would read the journal again from its head.
std::int64_t feed_position(std::uint64_t since) {
  // The cap is 9223372036854775807. A cursor of 9223372036854775808 becomes that value, while 42
  // stays 42, so the cast never sees a number it cannot hold.
  constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(since, top));
}

std::string summary_line(const nlohmann::json& report) {
  const std::size_t proposals = report.at("proposals").size();
  const auto applied = report.at("appliedCount").get<std::uint64_t>();
  // Tested before the dry-run flag because nothing was evaluated in this case, and the counts
  // would read like a normal run that found no work.
  if (report.at("fullRefreshRequired").get<bool>())
    return "sync cursor no longer served by the server (journal retention): nothing evaluated. Re-run with "
           "--since 0 to re-read from the journal head.";
  if (!report.at("dryRun").get<bool>())
    return fmt::format("applied {} of {} automation proposal(s).", applied, proposals);
  // With three proposals and none applied this reads "[dry-run] 3 automation proposal(s), 0
  // applied", followed by the hint about --confirm.
  return fmt::format("[dry-run] {} automation proposal(s), {} applied (re-run with --confirm to apply).",
                     proposals, applied);
}

}  // namespace

ExitResult run_automation_evaluate(const GlobalArgs& globals, const AutomationEvaluateArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // --dry-run wins when both flags are given, so writing needs --confirm and the absence of
  // --dry-run.
  const bool confirm = args.confirm && !globals.dry_run;
  TRY_ASSIGN(const nlohmann::json report,
             core::automation::evaluate_task_automations(session, session.dek, feed_position(args.since),
                                                         args.project, confirm));
  // The report is JSON with or without --json; the flag just silences the summary. That note goes
  // to the error stream so standard output remains a single JSON document.
  core::view::print_json_pretty(report);
  if (!globals.json) {
    core::view::write_note(core::view::standard_streams().err, summary_line(report));
  }
  return 0;
}

}  // namespace korvella::cli
