/*
 * Runs the `account` subcommands. The usual path is to gather input, answer a dry run, open a
 * session, call the core function and print the JSON it returns; an error at any step returns
 * early. Dry runs are answered before a session is opened. Deletion adds a refusal for agent
 * profiles, a confirmation and a password step, and then removes what this machine stored for the
 * account.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/account/account_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/global_args.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/account/account_settings.hpp"
#include "core/trust/own_identities.hpp"
#include "core/view/detail_printers.hpp"
#include "session/account_password.hpp"
#include "session/local_account_entries.hpp"

namespace korvella::cli {
namespace {

constexpr std::string_view k_delete_question =
    "Permanently delete your account and ALL of your data? This CANNOT be undone.";
constexpr std::string_view k_delete_note = "Permanently deletes your account and ALL of your data. Irreversible.";

// The second output flag is fixed to false here, so of the global options only json affects how
// these views are printed.
core::view::OutputFlags account_output_flags(const GlobalArgs& globals) { return {globals.json, false}; }

// Maps the typed policy to the spelling passed to the core call, which differs from the
// command-line word: known-contacts becomes "KnownContactsOnly". Any other enum value falls
// through to "Anyone", so a new policy needs its own case here.
std::string_view wire_policy(InboundPolicyArg policy) {
  return policy == InboundPolicyArg::known_contacts ? "KnownContactsOnly" : "Anyone";
}

}  // namespace

ExitResult run_account_plan(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json plan, core::account::account_plan(opened.session));
  return core::view::print_account_plan(account_output_flags(globals), plan);
}

ExitResult run_account_profile(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json profile, core::account::account_profile(opened.session));
  return core::view::print_account_profile(account_output_flags(globals), profile);
}

ExitResult run_account_set_display_name(const GlobalArgs& globals, const AccountSetDisplayNameArgs& args) {
  std::optional<SecretString> name;
  // With --clear no input is read and name stays empty; from here on an empty optional means that
  // the name is to be cleared.
  if (!args.clear) {
    TRY_ASSIGN(name, read_content_field(globals.content_file, "account set-display-name", "display name"));
  }
  // The content is read before this point so that the preview can show it: the name "Ada" gives
  // {"displayName": "Ada"}, while --clear gives null plus a note.
  if (globals.dry_run) {
    nlohmann::json preview = {{"displayName", name ? nlohmann::json(std::string(name->view())) : nullptr}};
    if (!name) preview["note"] = "clears the chosen name";
    return print_op_outcome(globals.json, core::OpOutcome::dry_run("set_display_name", std::move(preview)));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // This is only a view into name, which must stay alive and unchanged until set_display_name
  // returns.
  std::optional<std::string_view> chosen;
  if (name) chosen = name->view();
  TRY_ASSIGN(const nlohmann::json profile, core::account::set_display_name(opened.session, chosen));
  return core::view::print_account_profile(account_output_flags(globals), profile);
}

ExitResult run_account_inbound_policy(const GlobalArgs& globals, const AccountInboundPolicyArgs& args) {
  const std::string_view policy = wire_policy(args.policy);
  // The preview shows the policy as it would be passed on, not as it was typed.
  if (globals.dry_run) {
    return print_op_outcome(globals.json, core::OpOutcome::dry_run("set_inbound_share_policy",
                                                                    {{"policy", policy}}));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const nlohmann::json profile, core::account::set_inbound_share_policy(opened.session, policy));
  return core::view::print_account_profile(account_output_flags(globals), profile);
}

ExitResult run_account_delete(const GlobalArgs& globals) {
  // Comes first so that an agent run is refused even with --yes or a dry run, and before any
  // question is asked.
  if (session::resolve_agent_profile(account_flags(globals))) {
    return std::unexpected(CliError::refused(
        "account delete requires the account password (re-authentication) and is not available in an agent "
        "run"));
  }
  TRY_ASSIGN(const ConfirmDecision decision,
             confirm_destructive(globals.dry_run, globals.yes, true, k_delete_question));
  // Declining ends the command before a session is opened or a password is resolved.
  if (decision == ConfirmDecision::Declined) return finish_declined();
  if (decision == ConfirmDecision::DryRun)
    return print_op_outcome(globals.json, core::OpOutcome::dry_run("delete_account", {{"note", k_delete_note}}));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  platform::CredentialStore& store = credential_store();
  // Resolved only after the confirmation, and for the email of the opened session, so the password
  // belongs to the account about to be deleted.
  TRY_ASSIGN(const SecretString password,
             session::resolve_account_password(store, opened.session.email, std::nullopt));
  // Nothing local is removed unless this succeeds. The returned agent ids tell the cleanup below
  // which agents' entries to remove as well.
  TRY_ASSIGN(const std::vector<std::string> agent_ids,
             core::account::delete_account(opened.session, password.view()));
  // The account is gone: what this machine kept for it would only mislead later commands.
  std::vector<CliError> failures = session::forget_account_locally(store, opened.session.email, agent_ids);
  // Its identity too: an account signed up again with this address is a new one, with no identity yet.
  if (auto forgotten = core::trust::forget_own_identities(opened.session); !forgotten)
    failures.push_back(std::move(forgotten).error());
  // The deletion has already happened, so a failed local cleanup becomes a warning per entry and
  // the command still reports the account as deleted.
  for (const CliError& failure : failures) {
    print_diagnostic(fmt::format("korvella: warning: the account is deleted, but a local entry stays: {}",
                                 failure.display()));
  }
  return print_op_outcome(globals.json, core::OpOutcome::applied({{"deleted", true}}));
}

}  // namespace korvella::cli
