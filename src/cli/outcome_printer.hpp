#pragma once

#include <cstdint>

#include "core/op_outcome.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::cli {

// The exit code of a write refused for a calendar time conflict; not an error,
// so no "korvella: ..." line goes with it.
inline constexpr std::uint8_t k_conflict_exit_code = 5;

// Prints a write's outcome (results on standard output, notes on standard
// error) and gives the command's exit code: 0, or 5 after a conflict. `json`
// is the --json flag: machine-readable output without the notes. Cannot fail.
std::uint8_t print_op_outcome(bool json, core::OpOutcome outcome);
std::uint8_t print_op_outcome(bool json, core::OpOutcome outcome, const core::view::OutputStreams& streams);

}  // namespace korvella::cli
