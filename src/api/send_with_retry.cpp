/*
 * Sends a request and repeats it while the service answers 429, waiting between sendings. The loop
 * in send_with_retry sends copies and keeps the original for the next round; the wait comes from
 * the answer's Retry-After header or, without a usable one, from a doubling schedule. Sleep and
 * clock come from the client's timing.
 */
#include "api/send_with_retry.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "api/error_mapping.hpp"
#include "api/http_client.hpp"
#include "api/http_text.hpp"
#include "base/try.hpp"

namespace korvella::api {

namespace {

constexpr std::uint16_t k_too_many_requests = 429;
constexpr std::uint64_t k_longest_asked_wait_s = 60;
constexpr std::uint32_t k_jitter_modulus_ms = 250;

std::chrono::milliseconds wait_before_repeat(std::uint32_t attempt, std::optional<std::uint64_t> asked,
                                             const RetryTiming& timing) {
  // An asked wait is held to 1 to 60 seconds: 0 becomes 1 and 300 becomes 60. Without one,
  // attempts 0 to 4 wait 1, 2, 4, 8 and 16 seconds. For attempt 2 and a clock part of 123,456,789
  // the jitter is 39, so the wait is 4,039 ms.
  std::uint64_t seconds = asked ? std::clamp<std::uint64_t>(*asked, 1, k_longest_asked_wait_s)
                                : std::uint64_t{1} << std::min<std::uint32_t>(attempt, 4);
  // A spread of up to a quarter second keeps clients that were refused together
  // from coming back together.
  std::uint32_t jitter = timing.subsecond_nanos().value_or(0) % k_jitter_modulus_ms;
  return std::chrono::seconds(seconds) + std::chrono::milliseconds(jitter);
}

Result<Answer> send_once(const PreparedRequest& request) {
  auto answer = request.client().send(request);
  if (!answer) return std::unexpected(http_error_from_transport(answer.error()));
  return std::move(*answer);
}

}  // namespace

Result<Answer> send_with_retry(PreparedRequest request) {
  const RetryTiming& timing = request.client().timing();
  for (std::uint32_t attempt = 0;; ++attempt) {
    auto copy = request.try_clone();
    // A request that cannot be copied goes out itself, and a 429 is then returned to the caller
    // like any other answer.
    if (!copy) return send_once(request);
    TRY_ASSIGN(Answer answer, send_once(*copy));
    // The attempt counts from 0, so attempt 5 is the sixth sending and its 429 is returned without
    // another wait.
    if (answer.status() != k_too_many_requests || attempt + 1 >= k_max_sendings) return answer;
    timing.sleep(wait_before_repeat(attempt, retry_after_seconds(answer), timing));
  }
}

std::optional<std::uint64_t> retry_after_seconds(const Answer& answer) {
  auto header = answer.header("Retry-After");
  if (!header || !is_visible_ascii_field(*header)) return std::nullopt;
  std::string_view value = *header;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // One plus sign is accepted: "+5" reads as 5, "++5" stops at the second sign, and "+" alone
  // leaves nothing and gives none.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap. A number too large for 64 bits gives
    // none, and the caller falls back to the doubling schedule instead of the 60-second limit.
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

}  // namespace korvella::api
