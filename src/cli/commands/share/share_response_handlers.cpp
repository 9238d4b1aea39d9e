/*
 * Runs the calendar share and the three recipient commands, which have one shape: under --dry-run
 * print a preview built from the typed ids, otherwise open a session, make the core call and print
 * its outcome. The recipient commands ask applies which way to go, while the calendar command
 * tests the flag itself because its preview also needs a note.
 */
#include <string>

#include "base/try.hpp"
#include "cli/commands/share/share_response_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/calendar_sharing.hpp"
#include "core/sharing/share_responses.hpp"

// A calendar's free/busy share, and the recipient's answers to a share. None
// of them asks for confirmation; --dry-run previews without a session.

namespace korvella::cli {
namespace {

// Starts with a space because it is appended directly to the end of a note.
constexpr std::string_view k_apply_hint = " Re-run without --dry-run to apply.";

// The gate without a question: DryRun under --dry-run, Proceed otherwise.
Result<bool> applies(const GlobalArgs& globals) {
  // A gate failure is returned as an error and not as false, so callers do not mistake it for a
  // dry run.
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  return decision == ConfirmDecision::Proceed;
}

}  // namespace

ExitResult run_share_calendar(const GlobalArgs& globals, const ShareCalendarArgs& args) {
  if (globals.dry_run) {
    // Both parts become std::string first, since operator+ does not join a std::string and a
    // std::string_view before C++26.
    const std::string note = std::string(core::sharing::k_share_calendar_note) + std::string(k_apply_hint);
    return print_op_outcome(globals.json,
                            core::sharing::share_calendar_preview(args.calendar_id, args.member_email, note));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome,
             core::sharing::share_calendar(opened.session, args.calendar_id, args.member_email));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_accept(const GlobalArgs& globals, const ShareGrantIdArgs& args) {
  TRY_ASSIGN(const bool apply, applies(globals));
  // The preview takes only the typed id, with no session, so it cannot tell whether such a grant
  // exists for the account.
  if (!apply) return print_op_outcome(globals.json, core::sharing::accept_grant_preview(args.grant_id));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::accept_grant(opened.session, args.grant_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_block(const GlobalArgs& globals, const ShareGrantIdArgs& args) {
  TRY_ASSIGN(const bool apply, applies(globals));
  // Has to come before open_session: the real call below has no dry-run parameter, so this return
  // is what keeps a dry run from blocking the sender.
  if (!apply) return print_op_outcome(globals.json, core::sharing::block_grant_sender_preview(args.grant_id));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::block_grant_sender(opened.session, args.grant_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

// Takes a block id, not the grant id given to run_share_block; both are plain strings, so the
// compiler would not notice a mix-up.
ExitResult run_share_unblock(const GlobalArgs& globals, const ShareBlockIdArgs& args) {
  TRY_ASSIGN(const bool apply, applies(globals));
  if (!apply) return print_op_outcome(globals.json, core::sharing::unblock_share_sender_preview(args.block_id));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::unblock_share_sender(opened.session, args.block_id));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
