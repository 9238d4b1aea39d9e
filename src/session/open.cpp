/*
 * Opens the session of a command by one of three ways: as an agent, from cached tokens, or by a
 * password login. The cached way fetches the key material, and the PendingSession then unwraps the
 * data key while the caller may already send requests; finish collects the key. The password login
 * is the fallback at two points: in open_pending when the cached tokens do not get as far as the
 * key material, and in finish when the key does not unwrap.
 */
#include "session/open.hpp"

#include "api/auth_calls.hpp"
#include "base/try.hpp"
#include "platform/config_dir.hpp"
#include "records/login.hpp"
#include "session/account_password.hpp"
#include "session/agent_session.hpp"
#include "session/password_login.hpp"
#include "session/pending_session.hpp"
#include "session/version_gate.hpp"

namespace korvella::session {
namespace {

// Only the tokens and the user id come from the cache. The type is set to Bearer whatever was
// stored, and expires_in is 0 because the cached token carries no lifetime.
records::TokenResponse tokens_from_cache(const CachedToken& cached) {
  records::TokenResponse tokens;
  tokens.token_type = "Bearer";
  tokens.access_token = SecretString(cached.access_token.view());
  tokens.expires_in = 0;
  tokens.refresh_token = SecretString(cached.refresh_token.view());
  tokens.user_id = cached.user_id;
  return tokens;
}

// The key material with the session's access token; a 401 renews the tokens
// once and asks again.
Result<records::KeyMaterial> key_material_with_renewal(const api::ApiClient& client,
                                                       records::TokenResponse& tokens) {
  auto first = api::get_key_material(client, tokens.access_token.view());
  // Only a 401 leads to a renewal; success and any other failure are passed on as they are.
  if (first || !first.error().is_api_status(401)) return first;
  TRY_ASSIGN(records::TokenResponse renewed, api::refresh_tokens(client, tokens.refresh_token.view()));
  // Must come before the assignment below, while `tokens` still holds the old user id.
  keep_user_id(renewed, tokens);
  // `tokens` is the caller's object, so the session built from it gets the renewed pair. A 401 on
  // the second request is returned, not renewed again.
  tokens = std::move(renewed);
  return api::get_key_material(client, tokens.access_token.view());
}

// The session from cached tokens up to its data key: version gate, then the
// key material with the cached access token (renewed once on HTTP 401). The
// key itself is unwrapped by PendingSession.
Result<Session> reach_with_cached(const AccountContext& context, const CachedToken& cached,
                                  platform::CredentialStore& store) {
  TRY_ASSIGN(api::ApiClient client, api::new_client(context.api_url));
  TRY(version_gate::check(client, store));
  records::TokenResponse tokens = tokens_from_cache(cached);
  TRY_ASSIGN(records::KeyMaterial key_material, key_material_with_renewal(client, tokens));
  // The empty `dek` marks what is still to come: PendingSession::finish fills it in.
  return Session{
      .client = std::move(client),
      .email = context.email,
      .tokens = std::move(tokens),
      .dek = {},
      .org_keys = {},
      .key_material = std::move(key_material),
      .agent_x25519_sk = std::nullopt,
      .state_dir = platform::config_dir(),
  };
}

Result<OpenedSession> log_in(AccountContext context, std::string_view password,
                             platform::CredentialStore& store) {
  // The empty runner means that no human check can be answered here: a service that asks for one
  // ends the login with the error that points to `auth login`.
  TRY_ASSIGN(Session session, login_with_password(context, password, ChallengeRunner{}, store));
  // Reached only after a successful login, and before `context` is moved away. A cache that cannot
  // be written does not fail the login.
  save_session_tokens(store, context.email, session);
  return OpenedSession{std::move(context), std::move(session)};
}

}  // namespace

// Leaves `m_dek` without a shared state, by which finish knows that nothing is left to do, and
// `m_store` null, which finish then never follows.
PendingSession::PendingSession(OpenedSession opened)
    : m_context(std::move(opened.context)), m_session(std::make_unique<Session>(std::move(opened.session))) {}

// `session` has been moved from by the time `m_opened_tokens` is set, so that copy is taken from
// `*m_session`; this relies on `m_session` being declared first in the class. The session must
// carry key material, which is dereferenced below, and the store must outlive this object, since
// only its address is kept.
PendingSession::PendingSession(AccountContext context, Session session, SecretString password,
                               platform::CredentialStore& store)
    : m_context(std::move(context)),
      m_session(std::make_unique<Session>(std::move(session))),
      m_password(std::move(password)),
      m_opened_tokens(cached_token_of(m_session->tokens)),
      m_store(&store) {
  // The thread gets copies of its own: nothing it reads changes while it runs.
  m_dek = std::async(std::launch::async | std::launch::deferred,
                     [material = *m_session->key_material, password = SecretString(m_password.view())] {
                       // With both launch policies given, the library may run this on a thread or
                       // put it off until finish calls get. If it runs on a thread, dropping the
                       // object without finish still waits for it, since a future from std::async
                       // blocks in its destructor.
                       return records::unwrap_account_dek(material, password.view());
                     });
}

// Uses the object up: context and session are moved out, so it is called on an rvalue and once.
Result<OpenedSession> PendingSession::finish() && {
  if (!m_dek.valid()) return OpenedSession{std::move(m_context), std::move(*m_session)};
  // Waits for the unwrap, or runs it now if it was deferred.
  auto dek = m_dek.get();
  // A cached attempt that fails is silent: the login decides.
  if (!dek) return log_in(std::move(m_context), m_password.view(), *m_store);
  // The cache is written only after the key has opened, so a cached attempt that fails leaves the
  // writing to the login. A failed write is ignored, as the session itself is complete.
  m_session->dek = std::move(*dek);
  (void)write_token_cache(*m_store, m_context.email, m_opened_tokens);
  return OpenedSession{std::move(m_context), std::move(*m_session)};
}

Result<PendingSession> open_pending(const AccountFlags& flags, platform::CredentialStore& store) {
  TRY_ASSIGN(AccountContext context, resolve_account_context(flags, store));
  // Decided before the password is looked up, so an agent needs no account password.
  if (const auto agent = resolve_agent_profile(flags)) {
    TRY_ASSIGN(Session session, open_agent(context, *agent, store));
    return PendingSession(OpenedSession{std::move(context), std::move(session)});
  }
  // Comes before the cache is read: without a password, cached tokens could not open the data key
  // anyway.
  TRY_ASSIGN(SecretString password, resolve_account_password(store, context.email, std::nullopt));
  if (const auto cached = read_token_cache(store, context.email)) {
    auto reached = reach_with_cached(context, *cached, store);
    // `context` is moved only on success; a failed attempt leaves it whole for the login below.
    if (reached) return PendingSession(std::move(context), std::move(*reached), std::move(password), store);
    // A password login would pass through the same version gate, so a refusal ends the opening
    // here.
    if (reached.error().kind() == CliError::Kind::Refused) return std::unexpected(std::move(reached).error());
    // Any other failure of the cached attempt is silent: the login decides.
  }
  TRY_ASSIGN(OpenedSession opened, log_in(std::move(context), password.view(), store));
  return PendingSession(std::move(opened));
}

Result<OpenedSession> open(const AccountFlags& flags, platform::CredentialStore& store) {
  TRY_ASSIGN(PendingSession pending, open_pending(flags, store));
  return std::move(pending).finish();
}

}  // namespace korvella::session
