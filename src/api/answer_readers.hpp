#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/answer.hpp"
#include "api/decoder.hpp"
#include "api/error_mapping.hpp"
#include "api/write_response.hpp"
#include "base/cli_error.hpp"
#include "base/try.hpp"

namespace korvella::api {

// One page of a paged read: the records and the paging headers as sent.
template <class T>
struct PageResponse {
  std::vector<T> items;
  std::optional<std::string> next_cursor;          // "x-next-cursor"
  std::optional<std::string> pagination_contract;  // "x-korvella-pagination-contract"
};

namespace detail {
// Nothing on a success answer whose body arrived whole; else the error that
// `read_json` gives for it.
Result<void> check_decodable(const Answer& answer);
CliError undecodable_body();
// The body as text whatever the status, U+FFFD for invalid UTF-8, empty when it broke off.
std::string body_text(const Answer& answer);
}  // namespace detail

// The record in a success body. An error status gives `CliError::Api` with the
// body cut at 400 characters; a body that is not the record gives
// `CliError::Json` "error decoding response body".
template <class T>
[[nodiscard]] Result<T> read_json(Answer answer, const Decoder<T>& decode) {
  TRY(detail::check_decodable(answer));
  auto record = decode(answer.body());
  if (!record) return std::unexpected(detail::undecodable_body());
  return std::move(*record);
}

// The body of a success answer as bytes; a body that broke off is `CliError::Http`.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_bytes(Answer answer);

// Success or the `CliError::Api` of an error status; the body is not looked at.
[[nodiscard]] Result<void> ensure_success(Answer answer);

// `Accepted` with the record of a success body, `Conflict` for HTTP 409, else
// `CliError::Api`. A success body that is not the record gives the reader's error.
template <class T>
[[nodiscard]] Result<WriteResponse<T>> read_write_response(Answer answer, const Decoder<T>& decode) {
  std::string text = detail::body_text(answer);
  if (answer.is_success()) {
    auto record = decode(text);
    if (!record) return std::unexpected(unreadable_success(answer, std::move(record).error()));
    return WriteResponse<T>(Accepted<T>{std::move(*record)});
  }
  if (answer.status() == 409) return WriteResponse<T>(Conflict::from_body(text));
  return std::unexpected(api_error_from_answer(answer));
}

// The first header of that name: none when absent, its text when every byte is a
// tab or visible ASCII, else `CliError::Http` "API returned an invalid {label}".
[[nodiscard]] Result<std::optional<std::string>> read_text_header(const Answer& answer, std::string_view name,
                                                                  std::string_view label);

// The records of a page and its paging headers. The headers are read (and
// checked) before the status, so a malformed one is reported whatever the answer.
template <class List>
[[nodiscard]] Result<PageResponse<typename List::value_type>> read_page(Answer answer,
                                                                        const Decoder<List>& decode) {
  TRY_ASSIGN(auto next_cursor, read_text_header(answer, "x-next-cursor", "pagination cursor"));
  TRY_ASSIGN(auto contract,
             read_text_header(answer, "x-korvella-pagination-contract", "pagination contract"));
  TRY(detail::check_decodable(answer));
  auto items = decode(answer.body());
  if (!items) return std::unexpected(detail::undecodable_body());
  return PageResponse<typename List::value_type>{std::move(*items), std::move(next_cursor),
                                                 std::move(contract)};
}

}  // namespace korvella::api
