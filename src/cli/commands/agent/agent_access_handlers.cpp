/*
 * Runs the commands that issue, list and revoke an agent's tokens and that seal or clear the
 * account data key for an agent. Except for listing, each one settles a dry run before opening a
 * session. The session's email together with the agent id then addresses the local entries in the
 * credential store, so these must be the same values on storing, loading and deleting. Errors from
 * the core calls return early, before an outcome is printed.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "cli/commands/agent/agent_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/agents/agent_data_key.hpp"
#include "core/agents/agent_tokens.hpp"
#include "core/view/personal_views.hpp"
#include "core/view/listing_printer.hpp"
#include "session/agent_entries.hpp"
#include "session/agent_keys.hpp"

// What lets an agent in: its API tokens, kept only in this device's
// credential store, and the account data key sealed to it.

namespace korvella::cli {
namespace {

// The agent's X25519 secret when this device holds its key bundle.
std::optional<SecretBytes> local_agent_secret(std::string_view email, std::string_view agent_id) {
  // A missing bundle and one that cannot be parsed both give nullopt, so the caller cannot tell
  // them apart and goes on without a local secret.
  const auto bundle = session::load_agent_key(credential_store(), email, agent_id);
  if (!bundle) return std::nullopt;
  auto secret = session::parse_agent_key_bundle(bundle->view());
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

}  // namespace

ExitResult run_agent_token_issue(const GlobalArgs& globals, const AgentTokenArgs& args) {
  // The preview is present only in a dry run, and returning it here keeps a token from being
  // issued.
  if (auto preview = dry_run_agent_token_preview(globals.dry_run, {.agent_id = args.agent_id}))
    return print_op_outcome(globals.json, std::move(*preview));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const records::AgentTokenIssued issued, core::agents::issue_agent_token(opened.session, args.agent_id));
  // Stored before the outcome is printed, so success is reported only once the token is in the
  // credential store. If storing fails, the command returns that error although the token has been
  // issued.
  TRY(session::store_agent_token(credential_store(), opened.session.email, args.agent_id, issued.token.view()));
  return print_op_outcome(globals.json,
                          core::OpOutcome::applied(core::agents::issued_token_view(args.agent_id, issued)));
}

ExitResult run_agent_token_list(const GlobalArgs& globals, const AgentTokenArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json rows, core::agents::list_agent_tokens(opened.session, args.agent_id));
  // print_list is given a vector, so the rows of the JSON array are copied out in the order
  // received.
  const std::vector<nlohmann::json> items(rows.begin(), rows.end());
  return core::view::print_list({globals.json, globals.quiet}, "token(s)", items, core::view::dated_id_line);
}

ExitResult run_agent_token_revoke(const GlobalArgs& globals, const AgentTokenRevokeArgs& args) {
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  // Returns before a session is opened; the preview only repeats the two ids given and does not
  // show that such a token exists.
  if (decision == ConfirmDecision::DryRun) {
    return print_op_outcome(globals.json, core::OpOutcome::dry_run("revoke_agent_token",
                                                                    {{"agentId", args.agent_id},
                                                                     {"tokenId", args.token_id}}));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The revocation goes first: if it fails, the function returns here and the local token stays.
  // The result of the local delete below is dropped on purpose, since the token is revoked by then
  // whatever happens to the entry.
  TRY(core::agents::revoke_agent_token(opened.session, args.agent_id, args.token_id));
  // The one local token of the agent goes, whichever of its tokens was revoked.
  (void)session::delete_agent_token(credential_store(), opened.session.email, args.agent_id);
  return print_op_outcome(globals.json, core::OpOutcome::applied({{"id", args.token_id}, {"revoked", true}}));
}

ExitResult run_agent_seal_dek(const GlobalArgs& globals, const AgentIdArgs& args) {
  // Handled here and not by confirm_destructive, because the question further down needs a session
  // and a key lookup that a dry run must not start. The preview therefore carries no fingerprint.
  if (globals.dry_run) {
    return print_op_outcome(globals.json,
                            core::OpOutcome::dry_run("seal_agent_dek", {{"agentId", args.id},
                                                                        {"note", core::agents::k_seal_dek_note}}));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The key is looked up and checked before the question, so the question can
  // name the key the data key would be sealed to.
  TRY_ASSIGN(const core::agents::AgentSealTarget target,
             core::agents::agent_seal_target(opened.session, args.id,
                                             local_agent_secret(opened.session.email, args.id)));
  // The dry-run argument is a plain false, as that case has already returned above.
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(false, globals.yes, true,
                                 fmt::format("Key fingerprint {}: seal the account DEK to agent {}? This grants it "
                                             "FULL read access to ALL your content.",
                                             target.fingerprint, args.id)));
  if (decision == ConfirmDecision::Declined) return finish_declined();
  // Uses the same target whose fingerprint was shown in the question. Looking the key up again
  // here could seal to a key the user never confirmed.
  TRY_ASSIGN(core::OpOutcome outcome, core::agents::seal_dek_to_agent(opened.session, target));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_agent_clear_dek(const GlobalArgs& globals, const AgentIdArgs& args) {
  // Unlike sealing, this passes no question text and needs no key lookup, so the dry run can be
  // settled by the gate itself before a session is opened.
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  if (decision == ConfirmDecision::DryRun) {
    return print_op_outcome(globals.json,
                            core::OpOutcome::dry_run("clear_agent_dek", {{"agentId", args.id},
                                                                         {"note", core::agents::k_clear_dek_note}}));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The core call builds the outcome itself, and it is printed unchanged.
  TRY_ASSIGN(core::OpOutcome outcome, core::agents::clear_agent_dek(opened.session, args.id, true));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
