#pragma once

#include <future>
#include <memory>

#include "base/cli_error.hpp"
#include "base/crypto_error.hpp"
#include "base/secret.hpp"
#include "session/open.hpp"
#include "session/token_cache.hpp"
#include "session/token_session.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// A command's session while its data key may still be unwrapping. Unwrapping
// derives a key from the password, which is slow by design; it runs on a
// thread of its own, so requests that need no key (the pages of a listing)
// can travel meanwhile. `finish` waits for the key and yields what `open`
// would have: when the key does not unwrap, the password login follows, and
// its error is the command's.
class PendingSession {
 public:
  // Complete from the start: an agent's session, or a password login's.
  explicit PendingSession(OpenedSession opened);
  // From cached tokens: `session` lacks only the data key.
  PendingSession(AccountContext context, Session session, SecretString password,
                 platform::CredentialStore& store);

  // For requests before `finish`: the session's tokens, renewed once on HTTP
  // 401 as always. Valid while this object lives.
  TokenSessionOf requests() { return TokenSessionOf(*m_session); }

  [[nodiscard]] Result<OpenedSession> finish() &&;

 private:
  AccountContext m_context;
  // On the heap so that `requests()` stays valid when this object moves.
  std::unique_ptr<Session> m_session;
  SecretString m_password;
  // The tokens as the opening left them: those are cached, not any renewed later.
  CachedToken m_opened_tokens;
  platform::CredentialStore* m_store = nullptr;
  std::future<CryptoResult<SecretBytes>> m_dek;  // not valid when complete from the start
};

// `open`, with the data key left unwrapping (see PendingSession).
[[nodiscard]] Result<PendingSession> open_pending(const AccountFlags& flags,
                                                  platform::CredentialStore& store);

}  // namespace korvella::session
