#pragma once

#include <string_view>

#include "api/api_client.hpp"
#include "api/request_shapes.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::api {

// What the refresh-and-repeat rule needs of a session: its client, its current
// access token, and the renewal of its tokens. The session is held exclusively
// for the whole call, since the renewal changes it.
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

// One request of shape S with the session's token; when the service no longer
// accepts the token, the tokens are renewed once and the request is prepared and
// sent once more, from the same path and payload (the same body bytes, the same
// idempotency key, a new form from the same parts). A failed renewal gives its
// own error; the second result is final, a second 401 included.
template <RequestShape S, class T = void>
[[nodiscard]] Result<Outcome<S, T>> send_with_refresh(TokenSession& session, std::string_view path,
                                                      const Payload<S>& payload,
                                                      const Decoder<T>& decode = {}) {
  {
    SecretString token = session.access_token();
    auto first = send<S>(session.client(), path, token.view(), payload, decode);
    if (first || !asks_for_refresh(first.error())) return first;
  }
  if (auto renewed = session.refresh(); !renewed) return std::unexpected(std::move(renewed).error());
  SecretString token = session.access_token();
  return send<S>(session.client(), path, token.view(), payload, decode);
}

}  // namespace korvella::api
