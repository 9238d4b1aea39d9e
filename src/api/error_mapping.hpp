#pragma once

#include <string_view>

#include "api/answer.hpp"
#include "api/transport_error.hpp"
#include "base/cli_error.hpp"

namespace korvella::api {

inline constexpr std::string_view k_timeout_text =
    "request timed out; check the connection and Korvella API availability, then retry";
// How much of an error body a message keeps, in characters.
inline constexpr std::size_t k_error_body_chars = 400;

// A failure of the HTTP client: the fixed time-out text, else its own description.
// A write that had gone out is an unanswered write (CliError::unanswered_write).
CliError http_error_from_transport(const TransportError& failure);

// `error`, the reader's failure to read a success answer: an unanswered write
// when that answer to a write broke off, since the service said it was done.
CliError unreadable_success(const Answer& answer, CliError error);

// A failure of the JSON reader or writer, with the library's own message.
CliError json_error_from_codec(std::string_view message);

// An answer with an error status: its status and body text, cut at `max_chars`.
// A body that broke off counts as empty.
CliError api_error_from_answer(const Answer& answer, std::size_t max_chars = k_error_body_chars);

}  // namespace korvella::api
