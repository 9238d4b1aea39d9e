/*
 * Turns the decision of confirm_destructive into the two flags that handlers branch on, through
 * one helper behind both gates.
 */
#include "cli/commands/task/task_handler_steps.hpp"

#include "base/try.hpp"

namespace korvella::cli {
namespace {

Result<Gate> pass_gate(const GlobalArgs& globals, bool destructive, std::string_view question) {
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(globals.dry_run, globals.yes, destructive, question));
  // Declined gives {true, false} and Proceed {false, true}; any other decision gives {false,
  // false}, so the flags are never both true.
  return Gate{.declined = decision == ConfirmDecision::Declined,
              .apply = decision == ConfirmDecision::Proceed};
}

}  // namespace

Result<Gate> write_gate(const GlobalArgs& globals) { return pass_gate(globals, false, {}); }

Result<Gate> destructive_gate(const GlobalArgs& globals, std::string_view question) {
  return pass_gate(globals, true, question);
}

}  // namespace korvella::cli
