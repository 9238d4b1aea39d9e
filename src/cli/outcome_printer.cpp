#include "cli/outcome_printer.hpp"

#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>

namespace korvella::cli {
namespace {

using nlohmann::json;
using Kind = core::OpOutcome::Kind;

// Two-space indentation, non-ASCII written as it is; a value that cannot be
// written (a string that is not UTF-8) prints as {} rather than half a document.
void write_json_pretty(std::ostream& out, const json& value) {
  std::string text;
  try {
    text = value.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    text = "{}";
  }
  out << text << '\n';
  out.flush();
}

}  // namespace

std::uint8_t print_op_outcome(bool json_output, core::OpOutcome outcome) {
  return print_op_outcome(json_output, std::move(outcome), std::cout, std::cerr);
}

std::uint8_t print_op_outcome(bool json_output, core::OpOutcome outcome, std::ostream& out, std::ostream& err) {
  switch (outcome.kind()) {
    case Kind::Applied:
      write_json_pretty(out, outcome.value());
      if (!json_output) err << "applied.\n" << std::flush;
      return 0;
    case Kind::DryRun:
      if (json_output) {
        write_json_pretty(out, json{{"dryRun", true},
                                    {"action", outcome.action()},
                                    {"applied", false},
                                    {"preview", outcome.value()}});
      } else {
        err << "[dry-run] " << outcome.action()
            << " \u2014 not applied (re-run without --dry-run to apply):\n"
            << std::flush;
        write_json_pretty(out, outcome.value());
      }
      return 0;
    case Kind::Conflict:
      if (json_output) {
        write_json_pretty(out, json{{"applied", false}, {"conflict", outcome.value()}});
      } else {
        err << "[conflict] not applied \u2014 adjust the time or pass --allow-soft-conflict:\n" << std::flush;
        write_json_pretty(out, outcome.value());
      }
      return k_conflict_exit_code;
  }
  return 0;
}

}  // namespace korvella::cli
