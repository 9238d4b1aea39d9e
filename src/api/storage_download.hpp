#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "api/answer_readers.hpp"
#include "api/api_client.hpp"
#include "api/send_with_retry.hpp"
#include "base/try.hpp"

// Downloads from the storage address that the service hands out for an
// attachment. The address, method and headers come from the service, so they
// are checked before use: https only (plain http only to this machine, where a
// local stand-in of the service runs), a method that is a plain token, and never
// the session's bearer token; redirects are followed only to addresses that pass
// the same check, and credentials are dropped on a redirect to another origin.

namespace korvella::api {

// Nothing when `url` may be fetched from; else why not.
std::optional<std::string> storage_address_problem(std::string_view url);

// A request on `transfer_http` to the storage address, without "Authorization".
[[nodiscard]] Result<PreparedRequest> prepare_storage_download(const ApiClient& client, std::string_view url,
                                                               std::string_view method);

// Adds one storage header beside any of the same name. The name must be an HTTP
// token and every byte of the value a tab or 0x20 to 0xFF other than 0x7F;
// neither message shows the value.
[[nodiscard]] Result<void> add_storage_header(PreparedRequest& request, std::string_view name,
                                              std::string_view value);

// Adds every header of a name-to-value map; a request that already failed is
// left as it is, its failure to come out when it is sent.
template <class Headers>
[[nodiscard]] Result<PreparedRequest> apply_storage_headers(PreparedRequest request, const Headers& headers) {
  if (request.failure()) return request;
  for (const auto& [name, value] : headers) TRY(add_storage_header(request, name, value));
  return request;
}

template <class Headers>
[[nodiscard]] Result<std::vector<std::uint8_t>> download_from_storage(const ApiClient& client,
                                                                      std::string_view url,
                                                                      std::string_view method,
                                                                      const Headers& headers) {
  TRY_ASSIGN(PreparedRequest request, prepare_storage_download(client, url, method));
  TRY_ASSIGN(request, apply_storage_headers(std::move(request), headers));
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_bytes(std::move(answer));
}

}  // namespace korvella::api
