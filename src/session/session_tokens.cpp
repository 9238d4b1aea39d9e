#include "session/session.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {

void save_session_tokens(platform::CredentialStore& store, std::string_view email, const Session& session) {
  const CachedToken cached{
      session.tokens.token_type,
      crypto::SecretString(session.tokens.access_token.view()),
      crypto::SecretString(session.tokens.refresh_token.view()),
  };
  (void)write_token_cache(store, email, cached);
}

}  // namespace korvella::session
