#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "platform/terminal.hpp"

namespace korvella::cli {

// What a write does after the gate.
enum class ConfirmDecision {
  Proceed,   // apply the change
  DryRun,    // --dry-run: write nothing, show what would be done
  Declined,  // not confirmed: finish_declined(), change nothing
};

inline constexpr std::uint8_t k_declined_exit_code = 1;

// A destructive write asks "{question} [y/N] " on a terminal and refuses to run
// unattended without --yes; --dry-run wins over everything and asks nothing.
// Callers that only need the dry-run answer pass destructive = false and an
// empty question. Fails with Config when stdin is not a terminal and --yes is
// missing, or when the answer cannot be read.
[[nodiscard]] Result<ConfirmDecision> confirm_destructive(bool dry_run, bool yes, bool destructive,
                                                          std::string_view question,
                                                          platform::Terminal& input = platform::process_terminal());

// The refusal of confirm_destructive for a destructive write run unattended,
// given before the question: a command that asks only once it has read what
// to ask about refuses before it reads anything.
[[nodiscard]] Result<void> refuse_unattended(bool yes,
                                             platform::Terminal& input = platform::process_terminal());

// Writes "korvella: aborted." to standard error and gives the exit code of a
// declined confirmation (an outcome, not an error: nothing else is printed).
std::uint8_t finish_declined();
std::uint8_t finish_declined(std::ostream& err);

// Whether a recurring-series change reaches beyond the current occurrence:
// anything but no scope or "ThisOccurrence" (ASCII case ignored), unrecognised
// texts included, so an unknown scope still asks.
bool scope_beyond_this_occurrence(const std::optional<std::string>& scope);

}  // namespace korvella::cli
