/*
 * Decides whether an address may be fetched from by letting libcurl parse it and then judging the
 * scheme and host that libcurl reports. Working on the parsed parts keeps user names, ports and
 * paths out of the comparison.
 */
#include "api/secure_address.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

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

}  // namespace

std::optional<AddressFault> secure_address_fault(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  // The view need not end in a NUL, so libcurl gets a copy that lives until the call returns. A
  // handle that could not be allocated is also reported as not_a_url.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return AddressFault::not_a_url;
  auto scheme = url_part(handle.get(), CURLUPART_SCHEME);
  auto host = url_part(handle.get(), CURLUPART_HOST);
  // A part that libcurl did not give is an empty optional, which equals no text, so it falls
  // through to the refusal.
  if (scheme == "https") return std::nullopt;
  if (scheme == "http" && host && is_loopback_host(*host)) return std::nullopt;
  return AddressFault::not_https;
}

}  // namespace korvella::api
