#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "api/answer.hpp"
#include "api/http_client.hpp"
#include "base/cli_error.hpp"

namespace korvella::core::update {

// What a client of the download host may spend. A zero connect limit leaves the
// HTTP library's own.
struct DownloadLimits {
  std::chrono::milliseconds connect;
  std::optional<std::chrono::milliseconds> whole_request;
  std::size_t max_body_bytes;
};

// A client that sends the program's User-Agent and nothing else of its own.
[[nodiscard]] Result<api::HttpClient> download_client(const DownloadLimits& limits);

// One GET of `url`, no retry, the answer read whole. Redirects are followed only
// to addresses the download host itself could have (https, or plain http to
// this machine). A status outside 2xx is "download host returned {status} for
// {url}".
[[nodiscard]] Result<api::Answer> get_from_download_host(const api::HttpClient& client,
                                                         const std::string& url);

}  // namespace korvella::core::update
