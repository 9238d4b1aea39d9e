/*
 * Turns the flags and the answer to a possible question into the two switches a write acts on.
 */
#include "cli/write_gate.hpp"

namespace korvella::cli {
namespace {

Result<WriteGate> pass(const GlobalArgs& globals, bool destructive, std::string_view question) {
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(globals.dry_run, globals.yes, destructive, question));
  // Declined sets only declined and Proceed sets only apply; with both false the write is a dry
  // run.
  return WriteGate{.declined = decision == ConfirmDecision::Declined,
                   .apply = decision == ConfirmDecision::Proceed};
}

}  // namespace

Result<WriteGate> write_gate(const GlobalArgs& globals) { return pass(globals, false, {}); }

Result<WriteGate> destructive_gate(const GlobalArgs& globals, std::string_view question) {
  return pass(globals, true, question);
}

}  // namespace korvella::cli
