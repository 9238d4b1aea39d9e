#pragma once

#include "api/refresh_and_repeat.hpp"
#include "session/session.hpp"

namespace korvella::session {

// The session as the refresh-and-repeat rule of the endpoint operations sees it:
// its client, its current access token, and `refresh`.
class TokenSessionOf final : public api::TokenSession {
 public:
  explicit TokenSessionOf(Session& session) : m_session(&session) {}

  const api::ApiClient& client() const override { return m_session->client; }
  SecretString access_token() const override;
  Result<void> refresh() override { return session::refresh(*m_session); }

 private:
  Session* m_session;
};

}  // namespace korvella::session
