#pragma once

#include <string_view>
#include <type_traits>

#include "api/api_client.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::api {

// What the refresh-and-repeat rule needs of a session: its client, its current
// access token, and the renewal of its tokens. The session is held exclusively
// for the whole wrapped call, since the renewal changes it.
class TokenSession {
 public:
  virtual ~TokenSession() = default;
  virtual const ApiClient& client() const = 0;
  virtual SecretString access_token() const = 0;
  // Renews the tokens; an agent session refuses with `CliError::Unauthorized`.
  virtual Result<void> refresh() = 0;
};

// The errors that mean the access token is no longer accepted.
inline bool asks_for_refresh(const CliError& error) {
  return error.is_api_status(401) || error.kind() == CliError::Kind::Unauthorized;
}

// Calls `call(client, access_token)`; when the service no longer accepts the
// token, renews the tokens once and calls once more with the new token. A failed
// renewal gives its own error; the second call's result is final.
template <class Call>
auto call_with_refresh(TokenSession& session, Call&& call)
    -> std::invoke_result_t<Call&, const ApiClient&, std::string_view> {
  using Outcome = std::invoke_result_t<Call&, const ApiClient&, std::string_view>;
  {
    SecretString token = session.access_token();
    Outcome first = call(session.client(), token.view());
    if (first || !asks_for_refresh(first.error())) return first;
  }
  if (auto renewed = session.refresh(); !renewed) return Outcome(std::unexpected(std::move(renewed).error()));
  SecretString token = session.access_token();
  return call(session.client(), token.view());
}

}  // namespace korvella::api
