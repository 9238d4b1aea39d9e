/*
 * Sends a GET or POST to the caller's path and decodes the answer to a plain JSON value, under the
 * refresh-and-repeat rule.
 */
#include "endpoints/free_json.hpp"

#include <nlohmann/json.hpp>

#include "api/json_decoder.hpp"

namespace korvella::endpoints {

Result<nlohmann::json> get_json_value(api::TokenSession& session, std::string_view path) {
  return api::send_with_refresh<api::get_json>(session, path, {}, api::json_decoder<nlohmann::json>());
}

Result<nlohmann::json> post_json_value(api::TokenSession& session, std::string_view path,
                                       const nlohmann::json& value) {
  // Built once, before the send, so a repeat reuses it.
  const api::JsonBody body(value);
  return api::send_with_refresh<api::post_json>(session, path, body, api::json_decoder<nlohmann::json>());
}

}  // namespace korvella::endpoints
