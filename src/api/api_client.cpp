/*
 * Builds the pair of HTTP clients and prepares requests on them. Both request methods form the
 * address in the same way and differ just in the client that sends.
 */
#include "api/api_client.hpp"

#include "api/error_mapping.hpp"
#include "base/build_info.hpp"

namespace korvella::api {

// Puts nothing between the two parts: new_client strips the trailing slashes, so the path must
// bring its own leading one.
std::string ApiClient::address(std::string_view path) const { return base_url + std::string(path); }

PreparedRequest ApiClient::request(std::string method, std::string_view path) const {
  return PreparedRequest(http, std::move(method), address(path));
}

PreparedRequest ApiClient::transfer_request(std::string method, std::string_view path) const {
  return PreparedRequest(transfer_http, std::move(method), address(path));
}

std::string user_agent() { return std::string("korvella-cli/") + build::k_version; }

Result<ApiClient> new_client(std::string_view base_url, const ClientOptions& options) {
  // Both clients share this one timing object, so a replaced clock applies to API calls and
  // transfers alike.
  auto timing = options.timing ? options.timing : std::make_shared<const RetryTiming>(RetryTiming::real());
  auto http = HttpClient::create(
      {user_agent(), options.connect_timeout, options.request_timeout, options.max_answer_bytes}, timing);
  if (!http) return std::unexpected(http_error_from_transport(http.error()));
  // std::nullopt stands where the first client has its request time-out; the connect time-out
  // still applies.
  auto transfer_http = HttpClient::create(
      {user_agent(), options.connect_timeout, std::nullopt, options.max_transfer_bytes}, timing);
  if (!transfer_http) return std::unexpected(http_error_from_transport(transfer_http.error()));
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return ApiClient{std::string(base_url), std::move(*http), std::move(*transfer_http)};
}

}  // namespace korvella::api
