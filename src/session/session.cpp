#include "session/session.hpp"

#include "api/auth_calls.hpp"

namespace korvella::session {

void keep_user_id(records::TokenResponse& renewed, const records::TokenResponse& before) {
  if (!renewed.user_id) renewed.user_id = before.user_id;
}

Result<void> refresh(Session& session) {
  // An agent has no refresh token; its token is renewed only by issuing a new one.
  if (session.is_agent()) return std::unexpected(CliError::unauthorized());
  auto renewed = api::refresh_tokens(session.client, session.tokens.refresh_token.view());
  if (!renewed) return std::unexpected(std::move(renewed).error());
  keep_user_id(*renewed, session.tokens);
  session.tokens = std::move(*renewed);
  return {};
}

}  // namespace korvella::session
