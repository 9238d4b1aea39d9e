/*
 * Describes the `auth` command group and its hidden top-level aliases as data for the command
 * tree. Small builders each return a fresh spec with the help text, arguments and handler of one
 * subcommand. define_auth nests those specs, and the hidden_ functions wrap the same builders, so
 * both spellings lead to the same handler and argument record.
 */
#include "cli/commands/auth/auth_commands.hpp"

#include "cli/command_tree.hpp"

namespace korvella::cli {
namespace {

constexpr std::string_view k_login_about =
    "Log in. Prompts for the email (then a hidden password) if they aren't already provided via "
    "`--email`/`KORVELLA_EMAIL`, the saved account, stdin, or `KORVELLA_PASSWORD`. Stores the password "
    "+ account so later commands need no flags; the DEK is unlocked to prove the credentials, then dropped";
constexpr std::string_view k_logout_about =
    "Clear the cached session token. `--purge` also drops the stored password and the saved account";
constexpr std::string_view k_status_about =
    "Show the current account, API URL, and session status (no secrets)";
constexpr std::string_view k_use_about =
    "Switch the DEFAULT account to one you have already logged in on this machine \u2014 no password "
    "re-entry (it is already in the OS keychain, keyed by that email). Every account's password, token and "
    "keys are stored per email, so several accounts coexist; only this \"current account\" pointer is "
    "single. `--email <other>` on any single command still overrides it";

CommandSpec login_spec() {
  return CommandSpec{.name = "login", .about = k_login_about, .handler = &run_auth_login};
}

// The help for --purge is a parameter because the nested and the hidden logout word it
// differently; all else is shared. It is a view, so pass text that lives long enough, as the
// literals of both callers do.
CommandSpec logout_spec(std::string_view purge_help) {
  return CommandSpec{
      .name = "logout",
      .about = k_logout_about,
      .args = {{.id = "purge", .field = &AuthLogoutArgs::purge, .help = purge_help}},
      .handler = &run_auth_logout,
      .run_mode = RunMode::direct,
  };
}

// No alias is set here. define_auth adds `whoami` to its own copy, and the hidden command uses the
// plain spec.
CommandSpec status_spec() {
  return CommandSpec{.name = "status", .about = k_status_about, .handler = &run_auth_status};
}

// The email is positional and required, so `auth use` without one does not fit this spec. `switch`
// is an alias within the group and has no hidden top-level twin.
CommandSpec use_spec() {
  return CommandSpec{
      .name = "use",
      .about = k_use_about,
      .aliases = {"switch"},
      .args = {{.id = "email",
                .field = &AuthUseArgs::email,
                .help = "The account email to make current (must already have run `auth login`)",
                .value_name = "EMAIL",
                .positional = true,
                .required = true}},
      .handler = &run_auth_use,
      .run_mode = RunMode::direct,
  };
}

}  // namespace

CommandSpec define_auth() {
  // The alias goes on this local copy, which makes `auth whoami` another name for `auth status`
  // without changing what hidden_whoami wraps.
  CommandSpec status = status_spec();
  status.aliases = {"whoami"};
  return CommandSpec{
      .name = "auth",
      .about = "Account auth: `login` / `logout` / `status`",
      .subcommands = {login_spec(),
                      logout_spec("Also remove the stored account password and forget the saved account"),
                      std::move(status), use_spec()},
  };
}

CommandSpec hidden_login() {
  return hidden_alias("login", "Hidden alias for `auth login` (kept for back-compat)", login_spec());
}

CommandSpec hidden_logout() {
  return hidden_alias("logout", "Hidden alias for `auth logout` (kept for back-compat)",
                      logout_spec("Also remove the account password from the OS keychain"));
}

CommandSpec hidden_whoami() {
  return hidden_alias("whoami", "Hidden alias for `auth status` (kept for back-compat)", status_spec());
}

}  // namespace korvella::cli
