#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <variant>
#include <vector>

#include "api/answer_readers.hpp"
#include "api/api_client.hpp"
#include "api/attachment_transfer.hpp"
#include "api/decoder.hpp"
#include "api/send_with_retry.hpp"
#include "api/write_response.hpp"
#include "base/secret.hpp"
#include "base/try.hpp"

// The shapes in which the service's endpoints come, as one table: a method, the
// client that carries the request, what the request carries and how the answer
// is read. One send serves every shape: it addresses `base_url` + `path` on the
// shape's client, sends "Authorization: Bearer {token}", adds what the shape
// carries, repeats on HTTP 429 (a form, being a stream, is sent once) and reads
// the answer as the shape says.
//
//   auto task = api::send<api::get_json>(client, "/api/tasks/t1", token, {}, decode);

namespace korvella::api {

enum class Method : std::uint8_t { get, post, put, patch, delete_ };

constexpr std::string_view method_name(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::post:
      return "POST";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::delete_:
      return "DELETE";
  }
  return "";
}

// `http` for API calls, `transfer_http` (no overall time-out) for file bytes.
enum class Channel : std::uint8_t { api, transfer };

enum class Carries : std::uint8_t {
  nothing,
  json,        // a JSON body
  keyed_json,  // a JSON body and the header "Idempotency-Key"
  form,        // an attachment's multipart form
};

enum class Reads : std::uint8_t {
  record,          // the record of a success body
  page,            // the records of a success body and the paging headers
  success,         // any success; the body is not looked at
  write_response,  // the record, or HTTP 409 as a conflict
  bytes,           // the body's bytes
};

struct RequestShape {
  Method method;
  Channel channel;
  Carries carries;
  Reads reads;
  // Whether the request changes what the service holds. A write whose answer
  // is lost after it went out is reported as perhaps applied.
  bool writes = method != Method::get;
};

// clang-format off
inline constexpr RequestShape get_json                  {Method::get,     Channel::api,      Carries::nothing,    Reads::record};
inline constexpr RequestShape get_page                  {Method::get,     Channel::api,      Carries::nothing,    Reads::page};
inline constexpr RequestShape post_json                 {Method::post,    Channel::api,      Carries::json,       Reads::record};
inline constexpr RequestShape post_json_read            {Method::post,    Channel::api,      Carries::json,       Reads::record, false};
inline constexpr RequestShape post_json_idempotent      {Method::post,    Channel::api,      Carries::keyed_json, Reads::record};
inline constexpr RequestShape post_empty                {Method::post,    Channel::api,      Carries::nothing,    Reads::record};
inline constexpr RequestShape put_json                  {Method::put,     Channel::api,      Carries::json,       Reads::record};
inline constexpr RequestShape post_json_no_content      {Method::post,    Channel::api,      Carries::json,       Reads::success};
inline constexpr RequestShape put_json_no_content       {Method::put,     Channel::api,      Carries::json,       Reads::success};
inline constexpr RequestShape delete_no_content         {Method::delete_, Channel::api,      Carries::nothing,    Reads::success};
inline constexpr RequestShape delete_json_no_content    {Method::delete_, Channel::api,      Carries::json,       Reads::success};
inline constexpr RequestShape post_json_conflict_aware  {Method::post,    Channel::api,      Carries::json,       Reads::write_response};
inline constexpr RequestShape patch_json_conflict_aware {Method::patch,   Channel::api,      Carries::json,       Reads::write_response};
inline constexpr RequestShape upload_attachment         {Method::post,    Channel::transfer, Carries::form,       Reads::record};
inline constexpr RequestShape get_bytes                 {Method::get,     Channel::transfer, Carries::nothing,    Reads::bytes};
// clang-format on

using JsonBody = nlohmann::ordered_json;

struct NoPayload {};

// A JSON body: a value, written compactly in its key order when the request is
// prepared, or text already written in wiping storage (a body that carries a
// credential never passes through a plain string). Refers to the caller's body,
// which outlives the call.
class JsonPayload {
 public:
  // Implicit, so that a call passes its body as it is.
  JsonPayload(const JsonBody& value) : m_body(&value) {}
  JsonPayload(const SecretString& json_text) : m_body(&json_text) {}

  // A value the JSON writer cannot write (text that is not UTF-8) fails the request.
  void write_to(PreparedRequest& request) const;

 private:
  std::variant<const JsonBody*, const SecretString*> m_body;
};

// Every sending, after HTTP 429 and after a renewal of the token, carries the
// caller's key, made once by `new_idempotency_key`.
struct KeyedJsonPayload {
  JsonPayload body;
  std::string_view idempotency_key;
};

namespace detail {

template <Carries C>
struct PayloadOf {
  using type = NoPayload;
};
template <>
struct PayloadOf<Carries::json> {
  using type = JsonPayload;
};
template <>
struct PayloadOf<Carries::keyed_json> {
  using type = KeyedJsonPayload;
};
template <>
struct PayloadOf<Carries::form> {
  using type = AttachmentUpload;
};

// T is the type the decoder gives: a record, or a list of records for a page.
template <Reads R, class T>
struct OutcomeOf {
  using type = T;
};
template <class T>
struct OutcomeOf<Reads::page, T> {
  using type = PageResponse<typename T::value_type>;
};
template <class T>
struct OutcomeOf<Reads::success, T> {
  using type = void;
};
template <class T>
struct OutcomeOf<Reads::write_response, T> {
  using type = WriteResponse<T>;
};
template <class T>
struct OutcomeOf<Reads::bytes, T> {
  using type = std::vector<std::uint8_t>;
};

// The shape's method on its client, with the bearer token, marked a write
// when the shape writes.
PreparedRequest start(const RequestShape& shape, const ApiClient& client, std::string_view path,
                      std::string_view access_token);
Result<void> add(PreparedRequest& request, const NoPayload&);
Result<void> add(PreparedRequest& request, const JsonPayload& payload);
Result<void> add(PreparedRequest& request, const KeyedJsonPayload& payload);
Result<void> add(PreparedRequest& request, const AttachmentUpload& upload);

template <Reads R, class T>
Result<typename OutcomeOf<R, T>::type> read_answer(Answer answer, const Decoder<T>& decode) {
  if constexpr (R == Reads::record) {
    return read_json(std::move(answer), decode);
  } else if constexpr (R == Reads::page) {
    return read_page(std::move(answer), decode);
  } else if constexpr (R == Reads::success) {
    return ensure_success(std::move(answer));
  } else if constexpr (R == Reads::write_response) {
    return read_write_response(std::move(answer), decode);
  } else {
    return read_bytes(std::move(answer));
  }
}

}  // namespace detail

// What a request of shape S carries besides its path and token.
template <RequestShape S>
using Payload = typename detail::PayloadOf<S.carries>::type;

// What a request of shape S gives, for the decoder's type T (none for the
// shapes that decode nothing).
template <RequestShape S, class T>
using Outcome = typename detail::OutcomeOf<S.reads, T>::type;

// One request of shape S. The call itself never renews a token: a 401 is an
// ordinary `CliError::Api` here (see `send_with_refresh`).
template <RequestShape S, class T = void>
[[nodiscard]] Result<Outcome<S, T>> send(const ApiClient& client, std::string_view path,
                                         std::string_view access_token, const Payload<S>& payload,
                                         const Decoder<T>& decode = {}) {
  PreparedRequest request = detail::start(S, client, path, access_token);
  TRY(detail::add(request, payload));
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return detail::read_answer<S.reads>(std::move(answer), decode);
}

}  // namespace korvella::api
