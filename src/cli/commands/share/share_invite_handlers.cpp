/*
 * Carries out the four `share invite` commands. The three that change something print a preview
 * and return without a session on a dry run; otherwise they open a session, call the core
 * operation and print its outcome. Sealing adds a confirmation between looking up the claimer and
 * handing over the key. Claiming first gets its token through read_invite_token.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "base/try.hpp"
#include "cli/commands/share/share_invite_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/share_invites.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/sharing/web_origin.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

// Deferred-seal invitations: the owner creates one and later seals the key to
// the claimer; the invitee claims it with its token.

namespace korvella::cli {
namespace {

constexpr std::string_view k_create_note =
    "Creates a deferred-seal invite (no RK is wrapped yet). After the invitee signs up + claims, seal it with "
    "`share invite seal`. Re-run without --dry-run to apply.";
constexpr std::string_view k_seal_note =
    "Seals the resource key + owner-signed role to the claimer's published key. Re-run without --dry-run to apply.";
// Used for a blank argument, for standard input that yields nothing and for a line that is empty
// once trimmed, so all three fail alike.
constexpr std::string_view k_no_token =
    "an invite token is required: pass it, pipe it on stdin, or type it at the prompt";

}  // namespace

// An argument ends the search even when blank, so a blank one fails instead of falling through to
// the prompt. A usable argument is returned exactly as given; the trimming below applies to typed
// and piped text.
Result<SecretString> read_invite_token(const std::optional<std::string>& argument, platform::Terminal& input) {
  if (argument) {
    if (is_blank(*argument)) return std::unexpected(CliError::config(std::string(k_no_token)));
    return SecretString(*argument);
  }
  SecretString token;
  if (input.stdin_is_terminal()) {
    auto typed = input.read_hidden_line("Invite token: ");
    if (!typed)
      return std::unexpected(CliError::config(fmt::format("could not read the invite token: {}", typed.error().message)));
    token = std::move(*typed);
  } else {
    auto piped = input.read_piped_input();
    if (!piped)
      return std::unexpected(CliError::config(fmt::format("could not read the invite token: {}", piped.error())));
    // The read worked but brought no input, unlike the failed read above.
    if (!*piped) return std::unexpected(CliError::config(std::string(k_no_token)));
    token = std::move(**piped);
  }
  // `text` is a view into token's own storage, so token must stay alive and unchanged until the
  // result is built from it.
  std::string_view text = token.view();
  // Piped "  abc42 \nmore" becomes "  abc42 " here and "abc42" after trimming. Without a newline,
  // find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  text = trim_white_space(text);
  if (text.empty()) return std::unexpected(CliError::config(std::string(k_no_token)));
  return SecretString(text);
}

ExitResult run_share_invite_create(const GlobalArgs& globals, const ShareInviteCreateArgs& args) {
  // Settled before the dry-run check, so an origin that is refused fails a preview too.
  TRY_ASSIGN(std::string origin, core::sharing::share_web_origin(args.origin));
  const core::sharing::InviteInput input{.task_id = args.task_id,
                                         .invitee_email = args.invitee_email,
                                         .role = share_role_of(args.role),
                                         .expires_at = args.expires_at,
                                         .origin = std::move(origin)};
  if (globals.dry_run) return print_op_outcome(globals.json, core::sharing::create_invite_preview(input, k_create_note));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::create_invite(opened.session, input));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_invite_list(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json rows, core::sharing::list_claimed_invite_rows(opened.session));
  const std::vector<nlohmann::json> items(rows.begin(), rows.end());
  return core::view::print_list({globals.json, globals.quiet}, "claimed invite(s)", items,
                                core::view::claimed_invite_line);
}

ExitResult run_share_invite_seal(const GlobalArgs& globals, const ShareInviteSealArgs& args) {
  // The preview rests on the invite id alone: finding the claimer needs a session, which a dry run
  // does not open.
  if (globals.dry_run) return print_op_outcome(globals.json, core::sharing::seal_invite_preview(args.invite_id, k_seal_note));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Looked up once and used for both the question and the seal. A second lookup after the answer
  // could bring another key than the one confirmed.
  TRY_ASSIGN(const core::sharing::InviteSealTarget target,
             core::sharing::invite_seal_target(opened.session, args.invite_id));
  // Sealed already by an earlier run: nothing is sent, so nothing to confirm.
  if (target.sealed_grant) {
    TRY_ASSIGN(core::OpOutcome sealed, core::sharing::seal_invite(opened.session, target));
    return print_op_outcome(globals.json, std::move(sealed));
  }
  // The task key goes to whoever claimed the token: the person confirms who
  // that is, by user id and key fingerprint, before it is sealed to them. The
  // fingerprint is of the key the seal uses and leads the line, where no text
  // the service chose can stand in front of it.
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(false, globals.yes, true,
                                 fmt::format("Key fingerprint {}: seal task {} to claimer {}?", target.fingerprint,
                                             target.invite.resource_id, target.invite.claimed_by_user_id)));
  // Returns before seal_invite, so a declined question leaves the key unsent.
  if (decision == ConfirmDecision::Declined) return finish_declined();
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::seal_invite(opened.session, target));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_share_invite_claim(const GlobalArgs& globals, const ShareInviteClaimArgs& args) {
  // The gate gets the dry-run flag here and no question text; sealing has dealt with a dry run by
  // then and passes false.
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  if (decision != ConfirmDecision::Proceed) return print_op_outcome(globals.json, core::sharing::claim_invite_preview());
  // Read after the dry-run exit, so a preview neither prompts nor uses up standard input, and
  // before the session is opened, so a missing token fails first.
  TRY_ASSIGN(const SecretString token, read_invite_token(args.token));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::sharing::claim_invite(opened.session, token.view()));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
