#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "api/prepared_request.hpp"
#include "api/retry_timing.hpp"
#include "base/cli_error.hpp"

namespace korvella::api {

inline constexpr std::chrono::milliseconds k_connect_timeout{10'000};
inline constexpr std::chrono::milliseconds k_request_timeout{30'000};
// The longest answer body read into memory. The API's JSON answers are far
// smaller (a page of tasks is a few hundred KiB); anything longer is a broken
// or hostile service, and reading it whole would exhaust memory.
inline constexpr std::size_t k_max_answer_bytes = std::size_t{64} << 20;
// Attachment and storage downloads hold the sealed file in memory, so they get
// their own, larger ceiling.
inline constexpr std::size_t k_max_transfer_bytes = std::size_t{1} << 30;

// What a client is built with; the defaults are the program's. Tests shorten
// the time-outs and replace the clock behind the HTTP 429 waits.
struct ClientOptions {
  std::chrono::milliseconds connect_timeout = k_connect_timeout;
  std::chrono::milliseconds request_timeout = k_request_timeout;
  std::shared_ptr<const RetryTiming> timing;  // none: the real clock
  std::size_t max_answer_bytes = k_max_answer_bytes;
  std::size_t max_transfer_bytes = k_max_transfer_bytes;
};

// The one client of the service: API calls go through `http` (overall
// time-out per sending), attachment transfers through `transfer_http` (no
// overall time-out, so a large file is not cut off). Shared by reference.
struct ApiClient {
  std::string base_url;  // every trailing "/" removed
  HttpClient http;
  HttpClient transfer_http;

  // `base_url` immediately followed by `path` (which begins with "/api/").
  std::string address(std::string_view path) const;
  // A request on `http` (or `transfer_http`) to the address of `path`.
  PreparedRequest request(std::string method, std::string_view path) const;
  PreparedRequest transfer_request(std::string method, std::string_view path) const;
};

// "korvella-cli/" and the program's version.
std::string user_agent();

[[nodiscard]] Result<ApiClient> new_client(std::string_view base_url, const ClientOptions& options = {});

}  // namespace korvella::api
