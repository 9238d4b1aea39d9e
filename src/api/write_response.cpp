/*
 * Reduces a conflict body to compact JSON text and parses that text again on request.
 */
#include "api/write_response.hpp"

#include <nlohmann/json.hpp>

namespace korvella::api {

Conflict Conflict::from_body(std::string_view body) {
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Conflict("null");
  return Conflict(value.dump());
}

// Parses anew on each call; the stored text is "null" or dump() output, so it is JSON.
nlohmann::json Conflict::value() const { return nlohmann::json::parse(m_json_text); }

}  // namespace korvella::api
