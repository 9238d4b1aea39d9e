/*
 * Runs the `agent` subcommands: each handler gathers its input, opens a session, calls the core
 * agent operation and prints what came back. Names are read and confirmations settled before the
 * session is opened, so bad input or a declined prompt ends the command early. In rename, revoke
 * and rm the decision becomes a flag that tells the core operation whether to write. Revoke and rm
 * clean up the local credential entries under that same flag, after the core call has succeeded.
 */
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/try.hpp"
#include "cli/commands/agent/agent_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/agents/agent_lifecycle.hpp"
#include "core/agents/agent_listing.hpp"
#include "core/text_matching.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/personal_views.hpp"
#include "crypto/base64.hpp"
#include "crypto/uuid_v7.hpp"
#include "session/agent_entries.hpp"
#include "session/agent_keys.hpp"

// The agent's life: created with key pairs made here, renamed, revoked,
// deleted, and listed. The secret halves of its keys never leave this device.

namespace korvella::cli {

ExitResult run_agent_list(const GlobalArgs& globals, const AgentListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(std::vector<nlohmann::json> views, core::agents::list_agents(opened.session, args.include_revoked));
  // The sort works on the fetched views, and `name` is the sole value --sort accepts, so its
  // presence is enough to pick the comparison. Being stable, it leaves agents with equal names in
  // the order list_agents gave; without --sort that order is printed as it is.
  if (args.sort) {
    std::stable_sort(views.begin(), views.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return core::compare_by_text_field(a, b, "name") < 0;
    });
  }
  return core::view::print_list({globals.json, globals.quiet}, "agent(s)", views, core::view::agent_line);
}

ExitResult run_agent_add(const GlobalArgs& globals) {
  TRY_ASSIGN(const TitleContent content, read_title_content(globals.content_file, "agent add"));
  const std::string_view name = content.title.view();
  // The preview is filled on a dry run and ends the command here, before a session, an id or any
  // key pair is made.
  if (auto preview = dry_run_agent_preview(globals.dry_run, {.name = std::string(name)}))
    return print_op_outcome(globals.json, std::move(*preview));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The id is made on this side because it is needed twice: in the create request and as part of
  // what names the key entry stored afterwards. Both must carry the same value.
  const std::string agent_id = crypto::new_uuid_v7();
  auto keys = session::generate_agent_keys();
  if (!keys)
    return std::unexpected(
        CliError::config(fmt::format("could not generate agent keypair: {}", keys.error().display())));
  // Just the two public halves go into the request, as base64 text. `name` is a view into
  // `content`, which therefore has to stay alive through this call.
  TRY_ASSIGN(const records::Agent agent,
             core::agents::create_agent(opened.session,
                                        {.id = agent_id,
                                         .name = name,
                                         .x25519_public_key = crypto::encode_base64(keys->x25519_pk),
                                         .ed25519_public_key = crypto::encode_base64(keys->ed25519_pk)}));
  nlohmann::json view = core::view::agent_view(agent, opened.session.dek);
  // Stored only once the service took the agent, so a failed create leaves no entry.
  TRY(session::store_agent_key(credential_store(), opened.session.email, agent_id,
                               session::encode_agent_key_bundle(*keys).view()));
  return print_op_outcome(globals.json, core::OpOutcome::applied(std::move(view)));
}

// The new name comes from content input, while the id alone is an argument. The confirmation
// carries no question text, and any decision other than Proceed hands rename_agent a false flag.
ExitResult run_agent_rename(const GlobalArgs& globals, const AgentIdArgs& args) {
  TRY_ASSIGN(const SecretString name, read_content_field(globals.content_file, "agent rename", "agent name"));
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::OpOutcome outcome, core::agents::rename_agent(opened.session, args.id, name.view(),
                                                                 decision == ConfirmDecision::Proceed));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_agent_revoke(const GlobalArgs& globals, const AgentIdArgs& args) {
  TRY_ASSIGN(const ConfirmDecision decision, confirm_destructive(globals.dry_run, globals.yes, false, ""));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  const bool apply = decision == ConfirmDecision::Proceed;
  // The core call comes before the key cleanup: if revoking fails, the handler returns here and
  // the agent's local key is still in place.
  TRY_ASSIGN(core::OpOutcome outcome, core::agents::revoke_agent(opened.session, args.id, apply));
  // A revoked agent never runs again; its token entry is kept for the record.
  if (apply) (void)session::delete_agent_key(credential_store(), opened.session.email, args.id);
  return print_op_outcome(globals.json, std::move(outcome));
}

// Unlike rename and revoke, this passes a question naming the agent and handles Declined on its
// own, leaving before a session is opened.
ExitResult run_agent_rm(const GlobalArgs& globals, const AgentIdArgs& args) {
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(globals.dry_run, globals.yes, true,
                                 fmt::format("Delete agent {}? This is permanent.", args.id)));
  if (decision == ConfirmDecision::Declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Declined has already returned, so whatever else is not Proceed gives false here, and
  // delete_agent runs without applying.
  const bool apply = decision == ConfirmDecision::Proceed;
  TRY_ASSIGN(core::OpOutcome outcome, core::agents::delete_agent(opened.session, args.id, apply));
  // Deleting removes both the key and the token entry, where revoking keeps the token. The results
  // are dropped on purpose: the agent is already deleted, and a failed local cleanup must not turn
  // that into a failed command.
  if (apply) {
    platform::CredentialStore& store = credential_store();
    (void)session::delete_agent_key(store, opened.session.email, args.id);
    (void)session::delete_agent_token(store, opened.session.email, args.id);
  }
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
