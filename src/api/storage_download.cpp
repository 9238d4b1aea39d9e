#include "api/storage_download.hpp"

#include <curl/curl.h>

#include <memory>

#include "api/http_text.hpp"

namespace korvella::api {

namespace {

std::optional<std::string> url_part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value = text;
  curl_free(text);
  return value;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // libcurl writes every IPv4 form in dotted decimal, so 127.0.0.0/8 is a prefix.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

bool is_storage_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

std::optional<std::string> storage_address_problem(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return "the storage address is not a URL";
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && host && is_loopback_host(*host)) return std::nullopt;
  return "the storage address must use https";
}

Result<PreparedRequest> prepare_storage_download(const ApiClient& client, std::string_view url,
                                                 std::string_view method) {
  if (!is_http_token(method))
    return std::unexpected(CliError::http("invalid storage download method: invalid HTTP method"));
  if (auto problem = storage_address_problem(url)) return std::unexpected(CliError::http(*problem));
  PreparedRequest request(client.transfer_http, std::string(method), std::string(url));
  request.follow_redirects(storage_address_problem);
  return request;
}

Result<void> add_storage_header(PreparedRequest& request, std::string_view name, std::string_view value) {
  if (!is_http_token(name))
    return std::unexpected(CliError::http("invalid storage header name: invalid HTTP header name"));
  for (char c : value)
    if (!is_storage_value_byte(static_cast<unsigned char>(c)))
      return std::unexpected(CliError::http("invalid storage header value: failed to parse header value"));
  request.add_header(std::string(name), SecretString(value));
  return {};
}

}  // namespace korvella::api
