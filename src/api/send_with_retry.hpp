#pragma once

#include <cstdint>
#include <optional>

#include "api/answer.hpp"
#include "api/prepared_request.hpp"
#include "base/cli_error.hpp"

namespace korvella::api {

// At most this many sendings of one request when the service keeps answering 429.
inline constexpr std::uint32_t k_max_sendings = 6;

// Sends the request and returns the answer of its last sending, whatever its
// status. HTTP 429 is waited out and the same request sent again; nothing else
// is repeated, and a request with a streamed body is sent exactly once.
[[nodiscard]] Result<Answer> send_with_retry(PreparedRequest request);

// The whole seconds that the answer's first "Retry-After" header asks for; none
// when absent or not a plain unsigned number (the date form included).
std::optional<std::uint64_t> retry_after_seconds(const Answer& answer);

}  // namespace korvella::api
