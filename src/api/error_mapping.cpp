#include "api/error_mapping.hpp"

#include "base/text.hpp"

namespace korvella::api {

CliError http_error_from_transport(const TransportError& failure) {
  if (failure.kind == TransportError::Kind::timeout) return CliError::http(std::string(k_timeout_text));
  return CliError::http(failure.description);
}

CliError json_error_from_codec(std::string_view message) { return CliError::json(std::string(message)); }

CliError api_error_from_answer(const Answer& answer, std::size_t max_chars) {
  std::string_view body = answer.body_error() ? std::string_view() : std::string_view(answer.body());
  return CliError::api(answer.status(), truncate_with_ellipsis(utf8_lossy(body), max_chars));
}

}  // namespace korvella::api
