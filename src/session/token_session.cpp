/*
 * Reads the access token from the session at each call instead of keeping one.
 */
#include "session/token_session.hpp"

namespace korvella::session {

SecretString TokenSessionOf::access_token() const {
  return SecretString(m_session->tokens.access_token.view());
}

}  // namespace korvella::session
