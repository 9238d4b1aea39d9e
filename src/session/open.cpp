#include "session/open.hpp"

#include "api/auth_calls.hpp"
#include "base/try.hpp"
#include "records/login.hpp"
#include "session/account_password.hpp"
#include "session/agent_session.hpp"
#include "session/password_login.hpp"
#include "session/version_gate.hpp"

namespace korvella::session {
namespace {

records::TokenResponse tokens_from_cache(const CachedToken& cached) {
  records::TokenResponse tokens;
  tokens.token_type = "Bearer";
  tokens.access_token = SecretString(cached.access_token.view());
  tokens.expires_in = 0;
  tokens.refresh_token = SecretString(cached.refresh_token.view());
  return tokens;
}

// The key material with the session's access token; a 401 renews the tokens
// once and asks again.
Result<records::KeyMaterial> key_material_with_renewal(const api::ApiClient& client,
                                                       records::TokenResponse& tokens) {
  auto first = api::get_key_material(client, tokens.access_token.view());
  if (first || !first.error().is_api_status(401)) return first;
  TRY_ASSIGN(records::TokenResponse renewed, api::refresh_tokens(client, tokens.refresh_token.view()));
  tokens = std::move(renewed);
  return api::get_key_material(client, tokens.access_token.view());
}

}  // namespace

Result<Session> open_cached(const AccountContext& context, std::string_view password,
                            const CachedToken& cached, platform::CredentialStore& store) {
  TRY_ASSIGN(api::ApiClient client, api::new_client(context.api_url));
  TRY(version_gate::check(client, store));
  records::TokenResponse tokens = tokens_from_cache(cached);
  TRY_ASSIGN(records::KeyMaterial key_material, key_material_with_renewal(client, tokens));
  return unlock_with_password(std::move(client), context.email, std::move(tokens), std::move(key_material),
                              password);
}

Result<OpenedSession> open(const AccountFlags& flags, platform::CredentialStore& store) {
  TRY_ASSIGN(AccountContext context, resolve_account_context(flags, store));
  if (const auto agent = resolve_agent_profile(flags)) {
    TRY_ASSIGN(Session session, open_agent(context, *agent, store));
    return OpenedSession{std::move(context), std::move(session)};
  }
  TRY_ASSIGN(const SecretString password, resolve_account_password(store, context.email, std::nullopt));

  std::optional<Session> session;
  if (const auto cached = read_token_cache(store, context.email)) {
    auto from_cache = open_cached(context, password.view(), *cached, store);
    if (from_cache) {
      session = std::move(*from_cache);
    } else if (from_cache.error().kind() == CliError::Kind::Refused) {
      return std::unexpected(std::move(from_cache).error());
    }
    // Any other failure of the cached attempt is silent: the login decides.
  }
  if (!session) {
    TRY_ASSIGN(Session logged_in, login_with_password(context, password.view(), ChallengeRunner{}, store));
    session = std::move(logged_in);
  }
  save_session_tokens(store, context.email, *session);
  return OpenedSession{std::move(context), std::move(*session)};
}

}  // namespace korvella::session
