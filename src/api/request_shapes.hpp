#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "api/answer_readers.hpp"
#include "api/api_client.hpp"
#include "api/decoder.hpp"
#include "api/page_response.hpp"
#include "api/send_with_retry.hpp"
#include "api/write_response.hpp"
#include "base/try.hpp"

// The shapes in which the service's endpoints come: a method, a body kind and a
// way of reading the answer. Each sends "Authorization: Bearer {token}" to
// `base_url` + `path` on the client `http` and repeats on HTTP 429. A JSON body
// is a record written in its declared key order, or a free value.

namespace korvella::api {

using JsonBody = nlohmann::ordered_json;

namespace detail {
PreparedRequest prepare(const ApiClient& client, std::string method, std::string_view path,
                        std::string_view access_token);
// A body the JSON writer cannot write (text that is not UTF-8) fails the request.
void write_json_body(PreparedRequest& request, const JsonBody& body);
PreparedRequest prepare_json(const ApiClient& client, std::string method, std::string_view path,
                             std::string_view access_token, const JsonBody& body);

template <class T>
Result<T> send_and_read(PreparedRequest request, const Decoder<T>& decode) {
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_json(std::move(answer), decode);
}

template <class T>
Result<WriteResponse<T>> send_and_read_write(PreparedRequest request, const Decoder<T>& decode) {
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_write_response(std::move(answer), decode);
}
}  // namespace detail

template <class T>
[[nodiscard]] Result<T> get_json(const ApiClient& client, std::string_view path,
                                 std::string_view access_token, const Decoder<T>& decode) {
  return detail::send_and_read(detail::prepare(client, "GET", path, access_token), decode);
}

// One page: the paging headers are read (and checked) before the status.
template <class T>
[[nodiscard]] Result<PageResponse<T>> get_page(const ApiClient& client, std::string_view path,
                                               std::string_view access_token, const ListDecoder<T>& decode) {
  TRY_ASSIGN(Answer answer, send_with_retry(detail::prepare(client, "GET", path, access_token)));
  TRY_ASSIGN(auto next_cursor, read_text_header(answer, "x-next-cursor", "pagination cursor"));
  TRY_ASSIGN(auto contract,
             read_text_header(answer, "x-korvella-pagination-contract", "pagination contract"));
  TRY(detail::check_decodable(answer));
  auto items = decode(answer.body());
  if (!items) return std::unexpected(detail::undecodable_body());
  return PageResponse<T>{std::move(*items), std::move(next_cursor), std::move(contract)};
}

template <class T>
[[nodiscard]] Result<T> post_json(const ApiClient& client, std::string_view path,
                                  std::string_view access_token, const JsonBody& body,
                                  const Decoder<T>& decode) {
  return detail::send_and_read(detail::prepare_json(client, "POST", path, access_token, body), decode);
}

// Every sending, after HTTP 429 too, carries the same "Idempotency-Key".
template <class T>
[[nodiscard]] Result<T> post_json_idempotent(const ApiClient& client, std::string_view path,
                                             std::string_view access_token, const JsonBody& body,
                                             std::string_view idempotency_key, const Decoder<T>& decode) {
  auto request = detail::prepare(client, "POST", path, access_token);
  request.add_header("Idempotency-Key", SecretString(idempotency_key));
  detail::write_json_body(request, body);
  return detail::send_and_read(std::move(request), decode);
}

template <class T>
[[nodiscard]] Result<T> post_empty(const ApiClient& client, std::string_view path,
                                   std::string_view access_token, const Decoder<T>& decode) {
  return detail::send_and_read(detail::prepare(client, "POST", path, access_token), decode);
}

template <class T>
[[nodiscard]] Result<T> put_json(const ApiClient& client, std::string_view path,
                                 std::string_view access_token, const JsonBody& body,
                                 const Decoder<T>& decode) {
  return detail::send_and_read(detail::prepare_json(client, "PUT", path, access_token, body), decode);
}

[[nodiscard]] Result<void> post_json_no_content(const ApiClient& client, std::string_view path,
                                                std::string_view access_token, const JsonBody& body);
[[nodiscard]] Result<void> put_json_no_content(const ApiClient& client, std::string_view path,
                                               std::string_view access_token, const JsonBody& body);
[[nodiscard]] Result<void> delete_no_content(const ApiClient& client, std::string_view path,
                                             std::string_view access_token);
[[nodiscard]] Result<void> delete_json_no_content(const ApiClient& client, std::string_view path,
                                                  std::string_view access_token, const JsonBody& body);

template <class T>
[[nodiscard]] Result<WriteResponse<T>> post_json_conflict_aware(const ApiClient& client,
                                                                std::string_view path,
                                                                std::string_view access_token,
                                                                const JsonBody& body,
                                                                const Decoder<T>& decode) {
  return detail::send_and_read_write(detail::prepare_json(client, "POST", path, access_token, body), decode);
}

template <class T>
[[nodiscard]] Result<WriteResponse<T>> patch_json_conflict_aware(const ApiClient& client,
                                                                 std::string_view path,
                                                                 std::string_view access_token,
                                                                 const JsonBody& body,
                                                                 const Decoder<T>& decode) {
  return detail::send_and_read_write(detail::prepare_json(client, "PATCH", path, access_token, body), decode);
}

}  // namespace korvella::api
