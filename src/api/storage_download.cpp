/*
 * Prepares requests to storage addresses, which get a stricter check than PreparedRequest makes
 * itself: plain http passes only to this machine. Callers first prepare the download, then add the
 * headers one by one. Bad input is returned as an error at once instead of being kept until the
 * request is sent.
 */
#include "api/storage_download.hpp"

#include "api/http_text.hpp"
#include "api/secure_address.hpp"

namespace korvella::api {

namespace {

// Bytes from 0x80 up are accepted, so a value may hold text beyond ASCII, unlike the answer
// headers tested by is_visible_ascii_field.
bool is_storage_value_byte(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

std::optional<std::string> storage_address_problem(std::string_view url) {
  const auto fault = secure_address_fault(url);
  if (!fault) return std::nullopt;
  if (*fault == AddressFault::not_a_url) return "the storage address is not a URL";
  return "the storage address must use https";
}

Result<PreparedRequest> prepare_storage_download(const ApiClient& client, std::string_view url,
                                                 std::string_view method) {
  if (!is_http_token(method))
    return std::unexpected(CliError::http("invalid storage download method: invalid HTTP method"));
  if (auto problem = storage_address_problem(url)) return std::unexpected(CliError::http(*problem));
  PreparedRequest request(client.transfer_http, std::string(method), std::string(url));
  // The same check judges redirect targets, so an https address cannot lead on to plain http on
  // another machine.
  request.follow_redirects(storage_address_problem);
  return request;
}

Result<void> add_storage_header(PreparedRequest& request, std::string_view name, std::string_view value) {
  if (!is_http_token(name))
    return std::unexpected(CliError::http("invalid storage header name: invalid HTTP header name"));
  // The cast matters where char is signed: byte 0xC3 would otherwise be negative.
  for (char c : value)
    if (!is_storage_value_byte(static_cast<unsigned char>(c)))
      return std::unexpected(CliError::http("invalid storage header value: failed to parse header value"));
  request.add_header(std::string(name), SecretString(value));
  return {};
}

}  // namespace korvella::api
