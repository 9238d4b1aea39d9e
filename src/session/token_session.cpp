#include "session/token_session.hpp"

namespace korvella::session {

crypto::SecretString TokenSessionOf::access_token() const {
  return crypto::SecretString(m_session->tokens.access_token.view());
}

}  // namespace korvella::session
