/*
 * Translates transport, JSON and HTTP status failures into CliError, keeping apart the writes that
 * may already have been applied.
 */
#include "api/error_mapping.hpp"

#include "base/text.hpp"

namespace korvella::api {

CliError http_error_from_transport(const TransportError& failure) {
  CliError error = CliError::http(failure.kind == TransportError::Kind::timeout ? std::string(k_timeout_text)
                                                                                : failure.description);
  return failure.unanswered_write ? CliError::unanswered_write(std::move(error)) : error;
}

CliError unreadable_success(const Answer& answer, CliError error) {
  // All three conditions must hold: a complete 200 answer with malformed JSON has no body error,
  // so its error passes through unchanged.
  const bool unanswered = answer.is_success() && answer.body_error() && answer.body_error()->unanswered_write;
  return unanswered ? CliError::unanswered_write(std::move(error)) : error;
}

CliError json_error_from_codec(std::string_view message) { return CliError::json(std::string(message)); }

// Decoding comes before cutting because the cut counts characters of valid UTF-8. By default, a
// 1000-character body keeps 400 characters plus the ellipsis.
CliError api_error_from_answer(const Answer& answer, std::size_t max_chars) {
  std::string_view body = answer.body_error() ? std::string_view() : std::string_view(answer.body());
  return CliError::api(answer.status(), truncate_with_ellipsis(utf8_lossy(body), max_chars));
}

}  // namespace korvella::api
