#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "api/answer.hpp"
#include "api/retry_timing.hpp"
#include "api/transport_error.hpp"

namespace korvella::api {

class PreparedRequest;

struct HttpSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout;
  // One sending of one request, from the connection to the end of the body;
  // none for transfers, which may take as long as the file needs.
  std::optional<std::chrono::milliseconds> request_timeout;
  // The largest answer body read into memory. A longer one, or one announced
  // as longer, ends the sending with a failure that says so.
  std::size_t max_body_bytes;
};

// One HTTP/1.1 client over libcurl. It keeps a single transfer handle, so
// consecutive requests to one host (the pages of a listing) share one
// keep-alive connection. Usable from several threads; sendings are serialised.
class HttpClient {
 public:
  static std::expected<HttpClient, TransportError> create(HttpSettings settings,
                                                          std::shared_ptr<const RetryTiming> timing);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  const HttpSettings& settings() const;
  const RetryTiming& timing() const;

  // Sends the request once (following redirects only when the request allows
  // them) and reads the answer whole.
  std::expected<Answer, TransportError> send(const PreparedRequest& request) const;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace korvella::api
