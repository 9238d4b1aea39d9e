/*
 * Carries out login, logout, account switching and the status report. The handlers turn the global
 * flags into account flags, let the session layer do the work, and print the result to standard
 * output, with warnings going through print_diagnostic. Trouble that does not undo the main step,
 * such as a token that could not be cached, becomes a warning and the command still returns 0.
 * Errors from the main step are returned to the caller instead. Status also reports through its
 * exit code whether a usable session exists.
 */
#include <fmt/format.h>

#include <iostream>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/auth/auth_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/trust/own_identities.hpp"
#include "platform/config_dir.hpp"
#include "platform/credential_store.hpp"
#include "platform/terminal.hpp"
#include "session/account_commands.hpp"

namespace korvella::cli {
namespace {

// Exit code of `auth status` for a missing or expired session, so a script can tell both from the
// 0 of a working one.
constexpr std::uint8_t k_not_logged_in = 3;

// Flushing at once puts each text out before the next step starts. Status relies on this: its
// account lines are visible even if the session check after them fails.
void print_out(std::string_view text) { std::cout << text << std::flush; }

// A purged account is forgotten here: its next login is a first login, which
// makes an identity when the service holds none (an account deleted and signed
// up again elsewhere).
void forget_noted_identity(std::string_view email) {
  // Without a config folder there is no place to look for noted identities, so the function ends
  // quietly.
  const auto folder = platform::config_dir();
  if (!folder) return;
  // A failure here is reported but not returned: the logout itself is already done, and its exit
  // code stays 0.
  if (auto forgotten = core::trust::forget_own_identities(*folder, email); !forgotten) {
    // The error names the file and what stopped the change.
    print_diagnostic(fmt::format(
        "korvella: warning: the sharing identity noted for {} stays ({}); remove its lines by hand", email,
        forgotten.error().display()));
  }
}

}  // namespace

ExitResult run_auth_login(const GlobalArgs& globals) {
  platform::CredentialStore& store = credential_store();
  // The sharing key step is handed over as a function pointer, so when it runs is up to log_in.
  // This handler just prints the line that may come back in the outcome.
  TRY_ASSIGN(const session::LoginOutcome login,
             session::log_in(account_flags(globals), store, platform::process_terminal(),
                             &core::sharing::publish_own_sharing_key_at_login));
  // From here on the login has succeeded. The token and profile failures are independent of each
  // other, so one run can print both warnings and still end with the success line and 0.
  if (login.token_cache_failure) {
    print_diagnostic(fmt::format(
        "korvella: warning: could not cache the session token ({}); commands will re-authenticate each run.",
        login.token_cache_failure->display()));
  }
  if (login.profile_failure) {
    print_diagnostic(
        fmt::format("korvella: warning: could not save the account profile ({}); pass --email next time.",
                    login.profile_failure->display()));
  }
  if (login.sharing_key_line) print_diagnostic(*login.sharing_key_line);
  print_out(fmt::format("Logged in as {} at {}. Password stored in {}; session + account cached.\n",
                        login.context.email, login.context.api_url, store.location()));
  return 0;
}

ExitResult run_auth_use(const GlobalArgs& globals, const AuthUseArgs& args) {
  TRY_ASSIGN(const session::SwitchedAccount account,
             session::switch_account(account_flags(globals), args.email, credential_store()));
  print_out(fmt::format("Current account: {} at {}.\n", account.email, account.api_url));
  // The switch has been made either way; a missing cached session merely adds a note about the
  // next command.
  if (!account.session_cached) {
    print_diagnostic(fmt::format(
        "korvella: no cached session for {}; the next command re-authenticates from the stored password.",
        account.email));
  }
  return 0;
}

ExitResult run_auth_logout(const GlobalArgs& globals, const AuthLogoutArgs& args) {
  const auto purge = args.purge ? session::Purge::yes : session::Purge::no;
  TRY_ASSIGN(const session::LoggedOut out,
             session::log_out(account_flags(globals), purge, credential_store()));
  const std::string& email = out.email;
  // A plain logout leaves the password, the saved account and the noted identity alone, so the
  // next login can build on them.
  if (purge == session::Purge::no) {
    print_out(
        fmt::format("Logged out: cleared the cached session for {} (password + account kept; use --purge to "
                    "drop them).\n",
                    email));
  } else {
    // A purge can leave a saved account behind, and kept_profile then holds its name. The message
    // shows both: the account whose password was dropped and the one whose profile stays.
    if (out.kept_profile) {
      print_out(fmt::format(
          "Logged out: cleared the cached session and the stored password for {}; the saved account (for {}) "
          "was kept.\n",
          email, *out.kept_profile));
    } else {
      print_out(fmt::format(
          "Logged out: cleared the cached session, the stored password, and the saved account for {}.\n",
          email));
    }
    // Reached on a purge alone, and after log_out has succeeded, so a failed logout never loses
    // the noted identity.
    forget_noted_identity(email);
  }
  return 0;
}

ExitResult run_auth_status(const GlobalArgs& globals) {
  platform::CredentialStore& store = credential_store();
  TRY_ASSIGN(const session::AccountContext context,
             session::resolve_account_context(account_flags(globals), store));
  // Printed before the session check, so the user sees which account and service the following
  // state, or error, belongs to.
  print_out(fmt::format("Account:  {}\nAPI URL:  {}\n", context.email, context.api_url));
  TRY_ASSIGN(const session::CachedSessionState state, session::check_cached_session(context, store));
  // Four states fold into two exit codes: valid and refreshed give 0, not_logged_in and expired
  // give 3. There is no default case, which lets a compiler warn when a new state is not handled.
  switch (state) {
    case session::CachedSessionState::not_logged_in:
      print_out("Session:  not logged in (run `korvella auth login`)\n");
      return k_not_logged_in;
    case session::CachedSessionState::valid:
      print_out("Session:  authenticated (token valid)\n");
      return 0;
    case session::CachedSessionState::refreshed:
      print_out("Session:  authenticated (token refreshed)\n");
      return 0;
    case session::CachedSessionState::expired:
      print_out("Session:  expired (run `korvella auth login`)\n");
      return k_not_logged_in;
  }
  // Passed only when the state matches none of the cases above. A new state without its own case
  // would end here, with no Session line and a 0 that reads as success.
  return 0;
}

}  // namespace korvella::cli
