/*
 * Creates the HTTP client for downloads and runs GET requests through it, turning failures into
 * CLI errors. The limits are fixed when the client is made; the redirect rule is set on each
 * request.
 */
#include "core/update/download_host.hpp"

#include <fmt/format.h>

#include <memory>

#include "api/api_client.hpp"
#include "api/error_mapping.hpp"
#include "api/http_status.hpp"
#include "api/prepared_request.hpp"
#include "api/secure_address.hpp"

namespace korvella::core::update {
namespace {

// Gives nullopt when secure_address_fault finds nothing, otherwise one fixed reason in place of
// the fault's own.
std::optional<std::string> redirect_problem(std::string_view url) {
  if (!api::secure_address_fault(url)) return std::nullopt;
  return "the download host may only redirect to https";
}

}  // namespace

Result<api::HttpClient> download_client(const DownloadLimits& limits) {
  auto client = api::HttpClient::create(
      {api::user_agent(), limits.connect, limits.whole_request, limits.max_body_bytes},
      std::make_shared<const api::RetryTiming>(api::RetryTiming::real()));
  if (!client) return std::unexpected(api::http_error_from_transport(client.error()));
  return std::move(*client);
}

Result<api::Answer> get_from_download_host(const api::HttpClient& client, const std::string& url) {
  api::PreparedRequest request(client, "GET", url);
  request.follow_redirects(redirect_problem);
  auto answer = client.send(request);
  if (!answer) return std::unexpected(api::http_error_from_transport(answer.error()));
  // Status comes before the body error, so a 404 whose body also broke off is reported as a 404.
  if (!answer->is_success())
    return std::unexpected(CliError::http(
        fmt::format("download host returned {} for {}", api::status_text(answer->status()), url)));
  // A success status can still come with a body that failed.
  if (answer->body_error()) return std::unexpected(api::http_error_from_transport(*answer->body_error()));
  return std::move(*answer);
}

}  // namespace korvella::core::update
