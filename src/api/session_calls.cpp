/*
 * Makes two reads, one without a token and one with an agent's token. Both pass through
 * send_with_retry, so a 429 is waited out, and both decode the answer with the JSON decoder of
 * their record type.
 */
#include "api/session_calls.hpp"

#include "api/answer_readers.hpp"
#include "api/json_decoder.hpp"
#include "api/request_shapes.hpp"
#include "api/send_with_retry.hpp"
#include "base/try.hpp"

namespace korvella::api {

Result<records::ClientVersionResponse> get_client_version(const ApiClient& client) {
  // Built by hand because the send template puts a bearer token on each request.
  TRY_ASSIGN(Answer answer, send_with_retry(client.request("GET", "/api/meta/client")));
  return read_json(std::move(answer), json_decoder<records::ClientVersionResponse>());
}

Result<std::optional<records::AgentSealedDekResponse>> get_agent_sealed_dek(const ApiClient& client,
                                                                            std::string_view agent_token) {
  auto sealed = send<get_json>(client, "/api/agents/me/sealed-dek", agent_token, {},
                               json_decoder<records::AgentSealedDekResponse>());
  if (sealed) return std::optional<records::AgentSealedDekResponse>(std::move(*sealed));
  // Tested ahead of the general error return, so a missing key is an empty success; other errors,
  // 401 included, reach the caller unchanged.
  if (sealed.error().is_api_status(404)) return std::nullopt;
  return std::unexpected(std::move(sealed).error());
}

}  // namespace korvella::api
