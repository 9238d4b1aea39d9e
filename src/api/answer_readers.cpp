/*
 * Turns a received answer into a value or a CliError. Where both are checked, the status comes
 * before the body error, so an error status is reported as such even if its body broke off. The
 * templates in the header build on the helpers in `detail`.
 */
#include "api/answer_readers.hpp"

#include <fmt/format.h>

#include "api/error_mapping.hpp"
#include "api/http_text.hpp"
#include "base/text.hpp"

namespace korvella::api {

namespace detail {

Result<void> check_decodable(const Answer& answer) {
  if (!answer.is_success()) return std::unexpected(api_error_from_answer(answer));
  if (answer.body_error())
    return std::unexpected(unreadable_success(answer, CliError::json(answer.body_error()->description)));
  return {};
}

CliError undecodable_body() { return CliError::json("error decoding response body"); }

// A broken-off body becomes empty text, so read_write_response never hands a partial record to the
// decoder.
std::string body_text(const Answer& answer) {
  return answer.body_error() ? std::string() : utf8_lossy(answer.body());
}

}  // namespace detail

// Returns a copy, because the answer is taken by value and wipes its own body when it is
// destroyed.
Result<std::vector<std::uint8_t>> read_bytes(Answer answer) {
  if (!answer.is_success()) return std::unexpected(api_error_from_answer(answer));
  if (answer.body_error()) return std::unexpected(http_error_from_transport(*answer.body_error()));
  const std::string& body = answer.body();
  return std::vector<std::uint8_t>(body.begin(), body.end());
}

Result<void> ensure_success(Answer answer) {
  if (!answer.is_success()) return std::unexpected(api_error_from_answer(answer));
  return {};
}

Result<std::optional<std::string>> read_text_header(const Answer& answer, std::string_view name,
                                                    std::string_view label) {
  auto value = answer.header(name);
  // An absent header is a success without a value; a malformed one is an error.
  if (!value) return std::optional<std::string>();
  if (!is_visible_ascii_field(*value))
    return std::unexpected(CliError::http(fmt::format("API returned an invalid {}", label)));
  return std::optional<std::string>(std::string(*value));
}

}  // namespace korvella::api
