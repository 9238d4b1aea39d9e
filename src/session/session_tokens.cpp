/*
 * Caches a copy of a session's tokens under an email; a failed write is ignored and the session
 * stays unchanged.
 */
#include "session/session.hpp"
#include "session/token_cache.hpp"

namespace korvella::session {

void save_session_tokens(platform::CredentialStore& store, std::string_view email, const Session& session) {
  (void)write_token_cache(store, email, cached_token_of(session.tokens));
}

}  // namespace korvella::session
