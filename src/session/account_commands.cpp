#include "session/account_commands.hpp"

#include <fmt/format.h>

#include "api/auth_calls.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "platform/credential_store.hpp"
#include "platform/terminal.hpp"
#include "session/account_password.hpp"
#include "session/account_spellings.hpp"
#include "session/browser_check.hpp"
#include "session/console_input.hpp"
#include "session/credential_entry.hpp"
#include "session/password_login.hpp"
#include "session/profile.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {
namespace {

// The email of a login: the resolved one, else one typed at the terminal.
Result<std::string> login_email(const AccountFlags& flags, const std::optional<Profile>& profile,
                                platform::Terminal& terminal) {
  if (auto email = resolve_account_email(flags, profile)) return std::move(*email);
  if (!terminal.stdin_is_terminal()) {
    return std::unexpected(CliError::config(
        "no account email: pass --email, set KORVELLA_EMAIL, or run `korvella auth login` interactively"));
  }
  TRY_ASSIGN(const SecretString typed, prompt_line(terminal, "Email: "));
  if (typed.empty()) return std::unexpected(CliError::config("an account email is required"));
  return std::string(typed.view());
}

std::optional<CliError> failure_of(Result<void> result) {
  if (result) return std::nullopt;
  return std::move(result).error();
}

}  // namespace

Result<LoginOutcome> log_in(const AccountFlags& flags, platform::CredentialStore& store,
                            platform::Terminal& terminal, const AfterLogin& after_login) {
  // The login is kept in the store: one that cannot keep it (a file store in a
  // folder another user could read or replace) stops before the password is
  // asked for or sent.
  if (auto writable = store.check_writable(); !writable)
    return std::unexpected(CliError::config(writable.error().message));
  const std::optional<Profile> profile = load_profile(store);
  const std::string api_url = resolve_api_url(flags, profile);
  TRY_ASSIGN(const std::string email, login_email(flags, profile, terminal));
  const AccountContext context = new_account_context(api_url, email);
  TRY_ASSIGN(const SecretString password, read_login_password(terminal));

  TRY_ASSIGN(Session session,
             login_with_password(context, password.view(), challenge::run_browser_check, store));
  // Before the tokens are cached: publishing may renew them. Its refusal
  // stops the login before anything is stored.
  std::optional<std::string> sharing_key_line;
  if (after_login) {
    TRY_ASSIGN(sharing_key_line, after_login(session));
  }
  TRY(store_account_password(store, context.email, password.view()));
  // The tokens and the profile only spare the next commands a login.
  LoginOutcome outcome{context,
                       failure_of(write_token_cache(store, context.email, cached_token_of(session.tokens))),
                       std::nullopt, std::move(sharing_key_line)};
  outcome.profile_failure = failure_of(save_profile(store, Profile{context.email, context.api_url}));
  return outcome;
}

Result<SwitchedAccount> switch_account(const AccountFlags& flags, std::string_view typed_email,
                                       platform::CredentialStore& store) {
  std::string email(trim_white_space(typed_email));
  if (email.empty()) return std::unexpected(CliError::config("an account email is required"));

  // Only an account that logged in here has its password stored; the password
  // itself is not needed now.
  if (!CredentialEntry(store, k_password_service, email).read()) {
    return std::unexpected(CliError::config(fmt::format(
        "no stored credentials for {0} on this machine; run `korvella auth login --email {0}` once", email)));
  }
  std::optional<Profile> profile = load_profile(store);
  if (profile && profile->email != email) profile.reset();
  std::string api_url = resolve_api_url(flags, profile);

  TRY(save_profile(store, Profile{email, api_url}));
  const bool cached = read_token_cache(store, email).has_value();
  return SwitchedAccount{std::move(email), std::move(api_url), cached};
}

Result<LoggedOut> log_out(const AccountFlags& flags, Purge purge, platform::CredentialStore& store) {
  TRY_ASSIGN(AccountContext context, resolve_account_context(flags, store));
  TRY(clear_token_cache(store, context.email));
  if (purge == Purge::no) return LoggedOut{std::move(context.email), std::nullopt};
  const auto profile = read_profile(store);
  std::optional<std::string_view> saved;
  if (profile && *profile) saved = (*profile)->email;
  // A login under another spelling of the email is the same account's: its
  // password and session go too, or the purge would leave them behind.
  const AccountSpellings spellings = account_spellings(store, context.email, saved);
  if (spellings.unlisted)
    return std::unexpected(CliError::config("keychain purge failed: " + spellings.unlisted->message));
  for (const std::string& email : spellings.emails) {
    if (email != context.email) TRY(clear_token_cache(store, email));
    if (auto removed = CredentialEntry(store, k_password_service, email).remove(); !removed)
      return std::unexpected(CliError::config("keychain purge failed: " + removed.error().text));
  }
  // The profile names the current account, which a purge of another leaves
  // current; one that cannot be read is deleted, whatever it names.
  if (saved && !same_account_email(*saved, context.email))
    return LoggedOut{std::move(context.email), std::string(*saved)};
  TRY(clear_profile(store));
  return LoggedOut{std::move(context.email), std::nullopt};
}

Result<CachedSessionState> check_cached_session(const AccountContext& context,
                                                platform::CredentialStore& store) {
  const auto cached = read_token_cache(store, context.email);
  if (!cached) return CachedSessionState::not_logged_in;
  TRY_ASSIGN(const api::ApiClient client, api::new_client(context.api_url));
  // The key material is fetched only to learn whether the token is taken; it is
  // neither opened nor kept.
  auto material = api::get_key_material(client, cached->access_token.view());
  if (material) return CachedSessionState::valid;
  const CliError& error = material.error();
  if (!error.is_api_status(401) && error.kind() != CliError::Kind::Unauthorized)
    return std::unexpected(std::move(material).error());
  auto renewed = api::refresh_tokens(client, cached->refresh_token.view());
  if (!renewed) return CachedSessionState::expired;
  CachedToken fresh = cached_token_of(*renewed);
  if (!fresh.user_id) fresh.user_id = cached->user_id;
  TRY(write_token_cache(store, context.email, fresh));
  return CachedSessionState::refreshed;
}

}  // namespace korvella::session
