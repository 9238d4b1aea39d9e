#include "endpoints/free_json.hpp"

#include <nlohmann/json.hpp>

#include "endpoints/answer_decoder.hpp"
#include "endpoints/refresh_wrappers.hpp"

namespace korvella::endpoints {

Result<nlohmann::json> get_json_value(api::TokenSession& session, std::string_view path) {
  return get_with_refresh(session, path, record_decoder<nlohmann::json>());
}

Result<nlohmann::json> post_json_value(api::TokenSession& session, std::string_view path,
                                       const nlohmann::json& value) {
  const api::JsonBody body(value);
  return post_with_refresh(session, path, body, record_decoder<nlohmann::json>());
}

}  // namespace korvella::endpoints
