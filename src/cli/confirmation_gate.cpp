/*
 * Decides whether a write proceeds, is only shown, or is declined. The tests run from the cheapest
 * answer to the question itself: dry run, then no need to ask, then the terminal check, then the
 * prompt. A decline is reported through finish_declined, while a refusal or a failed read is an
 * error.
 */
#include "cli/confirmation_gate.hpp"

#include <iostream>
#include <ostream>
#include <string>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"

namespace korvella::cli {

Result<void> refuse_unattended(bool yes, platform::Terminal& input) {
  if (yes || input.stdin_is_terminal()) return {};
  return std::unexpected(CliError::config(
      "refusing a destructive operation without --yes (stdin is not a TTY); pass --yes to confirm"));
}

Result<ConfirmDecision> confirm_destructive(bool dry_run, bool yes, bool destructive,
                                            std::string_view question, platform::Terminal& input) {
  if (dry_run) return ConfirmDecision::DryRun;
  if (!destructive || yes) return ConfirmDecision::Proceed;
  // Only a destructive write without --yes gets here, so the terminal test alone decides.
  TRY(refuse_unattended(yes, input));
  // A question may name what a peer or the service chose (a project's name).
  input.prompt(printable_text(question) + " [y/N] ");
  const auto line = input.read_line();
  if (!line) return std::unexpected(CliError::config("could not read confirmation: " + line.error()));
  const std::string answer = ascii_lowercase(trim_white_space(line->view()));
  // " YES " proceeds; an empty line or any other text declines.
  return answer == "y" || answer == "yes" ? ConfirmDecision::Proceed : ConfirmDecision::Declined;
}

std::uint8_t finish_declined() { return finish_declined(std::cerr); }

std::uint8_t finish_declined(std::ostream& err) {
  err << "korvella: aborted.\n" << std::flush;
  return k_declined_exit_code;
}

bool scope_beyond_this_occurrence(const std::optional<std::string>& scope) {
  if (!scope) return false;
  return ascii_lowercase(*scope) != "thisoccurrence";
}

}  // namespace korvella::cli
