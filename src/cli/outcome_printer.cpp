/*
 * Prints the outcome of a write and turns its kind into an exit code. The value goes to standard
 * output as JSON in every case, and --json decides whether it is wrapped in an object or explained
 * by a note on standard error. Both stream locks are held for the whole print.
 */
#include "cli/outcome_printer.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "base/diagnostics.hpp"
#include "core/view/json_output.hpp"

namespace korvella::cli {
namespace {

using nlohmann::json;
using Kind = core::OpOutcome::Kind;
using core::view::flush_stream;
using core::view::write_json_line;
using core::view::write_note;

constexpr std::string_view k_conflict_note =
    "[conflict] not applied \u2014 adjust the time or pass --allow-soft-conflict:";

void write_json(std::ostream& out, const json& value) {
  write_json_line(out, core::view::render_json_pretty(value, "{}"));
  flush_stream(out);
}

}  // namespace

std::uint8_t print_op_outcome(bool json_output, core::OpOutcome outcome) {
  return print_op_outcome(json_output, std::move(outcome), core::view::standard_streams());
}

std::uint8_t print_op_outcome(bool json_output, core::OpOutcome outcome,
                              const core::view::OutputStreams& streams) {
  // Standard output first, as every printer takes them, so no two can deadlock.
  const std::lock_guard out_lock(core::view::stdout_lock());
  // Held until return together with the first, so the note and the JSON of one outcome stay
  // together among printers taking the same locks.
  const std::lock_guard err_lock(core::view::stderr_lock());
  switch (outcome.kind()) {
    case Kind::Applied:
      // The same bare value with or without --json; a warning is also printed in both modes and
      // leaves the exit code at 0.
      write_json(streams.out, outcome.value());
      // Every write was done: what failed after them is a warning, not the outcome.
      if (!outcome.warning().empty())
        print_diagnostic(streams.err, "korvella: warning: " + outcome.warning());
      if (!json_output) write_note(streams.err, "applied.");
      return 0;
    case Kind::DryRun:
      if (json_output) {
        // The wrapper tells a script that nothing was written; without --json that is said only by
        // the note, and standard output holds the bare preview.
        write_json(streams.out, json{{"dryRun", true},
                                     {"action", outcome.action()},
                                     {"applied", false},
                                     {"preview", outcome.value()}});
      } else {
        write_note(streams.err, "[dry-run] " + outcome.action() +
                                    " \u2014 not applied (re-run without --dry-run to apply):");
        write_json(streams.out, outcome.value());
      }
      return 0;
    case Kind::Conflict:
      if (json_output) {
        write_json(streams.out, json{{"applied", false}, {"conflict", outcome.value()}});
      } else {
        write_note(streams.err, k_conflict_note);
        write_json(streams.out, outcome.value());
      }
      // Both modes exit with this code, so a script can tell a conflict without reading the
      // output.
      return k_conflict_exit_code;
  }
  return 0;
}

}  // namespace korvella::cli
