#include <fmt/format.h>

#include <iostream>

#include "api/auth_calls.hpp"
#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "cli/commands/auth/auth_commands.hpp"
#include "cli/session_access.hpp"
#include "platform/credential_store.hpp"
#include "session/account_password.hpp"
#include "session/browser_check.hpp"
#include "session/console_input.hpp"
#include "session/credential_entry.hpp"
#include "session/password_login.hpp"
#include "session/profile.hpp"
#include "session/token_cache.hpp"

namespace korvella::cli {
namespace {

constexpr std::uint8_t k_not_logged_in = 3;

void print_out(std::string_view text) { std::cout << text << std::flush; }

// The email of `auth login`: the resolved one, else one typed at the terminal.
Result<std::string> login_email(const GlobalArgs& globals, const std::optional<session::Profile>& profile) {
  if (auto email = session::resolve_account_email(account_flags(globals), profile)) return std::move(*email);
  if (!session::stdin_is_terminal()) {
    return std::unexpected(CliError::config(
        "no account email: pass --email, set KORVELLA_EMAIL, or run `korvella auth login` interactively"));
  }
  TRY_ASSIGN(const SecretString typed, session::prompt_line("Email: "));
  if (typed.empty()) return std::unexpected(CliError::config("an account email is required"));
  return std::string(typed.view());
}

// Whether the cached access token is still taken; a refused one is renewed
// once and the new tokens cached. Exit code 3 when no token works any more.
ExitResult check_cached_session(const session::AccountContext& context, const session::CachedToken& cached,
                                platform::CredentialStore& store) {
  TRY_ASSIGN(const api::ApiClient client, api::new_client(context.api_url));
  auto material = api::get_key_material(client, cached.access_token.view());
  if (material) {
    print_out("Session:  authenticated (token valid)\n");
    return 0;
  }
  const CliError& error = material.error();
  if (!error.is_api_status(401) && error.kind() != CliError::Kind::Unauthorized)
    return std::unexpected(std::move(material).error());
  auto renewed = api::refresh_tokens(client, cached.refresh_token.view());
  if (!renewed) {
    print_out("Session:  expired (run `korvella auth login`)\n");
    return k_not_logged_in;
  }
  TRY(session::write_token_cache(store, context.email, session::cached_token_of(*renewed)));
  print_out("Session:  authenticated (token refreshed)\n");
  return 0;
}

// After a login: the tokens for the next commands and the account as the
// current one. Neither is needed for this command, so a failure only warns.
void remember_login(platform::CredentialStore& store, const session::AccountContext& context,
                    const session::Session& session) {
  const auto cached =
      session::write_token_cache(store, context.email, session::cached_token_of(session.tokens));
  if (!cached) {
    print_diagnostic(
        fmt::format("korvella: warning: could not cache the session token ({}); commands will "
                    "re-authenticate each run.",
                    cached.error().display()));
  }
  if (auto saved = session::save_profile(store, session::Profile{context.email, context.api_url}); !saved) {
    print_diagnostic(
        fmt::format("korvella: warning: could not save the account profile ({}); pass --email next time.",
                    saved.error().display()));
  }
}

}  // namespace

ExitResult run_auth_login(const GlobalArgs& globals) {
  platform::CredentialStore& store = credential_store();
  const std::optional<session::Profile> profile = session::load_profile(store);
  const std::string api_url = session::resolve_api_url(account_flags(globals), profile);
  TRY_ASSIGN(const std::string email, login_email(globals, profile));
  const session::AccountContext context = session::new_account_context(api_url, email);
  TRY_ASSIGN(const SecretString password, session::read_login_password());

  TRY_ASSIGN(
      const session::Session session,
      session::login_with_password(context, password.view(), session::challenge::run_browser_check, store));
  TRY(session::store_account_password(store, context.email, password.view()));
  remember_login(store, context, session);
  print_out(fmt::format("Logged in as {} at {}. Password stored in {}; session + account cached.\n",
                        context.email, context.api_url, store.location()));
  return 0;
}

ExitResult run_auth_use(const GlobalArgs& globals, const AuthUseArgs& args) {
  platform::CredentialStore& store = credential_store();
  const std::string email(trim_white_space(args.email));
  if (email.empty()) return std::unexpected(CliError::config("an account email is required"));

  // Only an account that logged in here has its password stored; the password
  // itself is not needed now.
  if (!session::CredentialEntry(store, session::k_password_service, email).read()) {
    return std::unexpected(CliError::config(fmt::format(
        "no stored credentials for {0} on this machine; run `korvella auth login --email {0}` once", email)));
  }
  std::optional<session::Profile> profile = session::load_profile(store);
  if (profile && profile->email != email) profile.reset();
  const std::string api_url = session::resolve_api_url(account_flags(globals), profile);

  TRY(session::save_profile(store, session::Profile{email, api_url}));
  print_out(fmt::format("Current account: {} at {}.\n", email, api_url));
  if (!session::read_token_cache(store, email)) {
    print_diagnostic(fmt::format(
        "korvella: no cached session for {}; the next command re-authenticates from the stored password.",
        email));
  }
  return 0;
}

ExitResult run_auth_logout(const GlobalArgs& globals, const AuthLogoutArgs& args) {
  platform::CredentialStore& store = credential_store();
  TRY_ASSIGN(const session::AccountContext context,
             session::resolve_account_context(account_flags(globals), store));
  TRY(session::clear_token_cache(store, context.email));
  if (!args.purge) {
    print_out(
        fmt::format("Logged out: cleared the cached session for {} (password + account kept; use --purge to "
                    "drop them).\n",
                    context.email));
    return 0;
  }
  if (auto removed = session::CredentialEntry(store, session::k_password_service, context.email).remove();
      !removed)
    return std::unexpected(CliError::config("keychain purge failed: " + removed.error().text));
  TRY(session::clear_profile(store));
  print_out(fmt::format(
      "Logged out: cleared the cached session, the stored password, and the saved account for {}.\n",
      context.email));
  return 0;
}

ExitResult run_auth_status(const GlobalArgs& globals) {
  platform::CredentialStore& store = credential_store();
  TRY_ASSIGN(const session::AccountContext context,
             session::resolve_account_context(account_flags(globals), store));
  print_out(fmt::format("Account:  {}\nAPI URL:  {}\n", context.email, context.api_url));
  const auto cached = session::read_token_cache(store, context.email);
  if (!cached) {
    print_out("Session:  not logged in (run `korvella auth login`)\n");
    return k_not_logged_in;
  }
  return check_cached_session(context, *cached, store);
}

}  // namespace korvella::cli
