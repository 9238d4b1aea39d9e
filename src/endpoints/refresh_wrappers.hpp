/*
 * Wraps the api request functions so that a caller passes a TokenSession and handles neither a
 * client nor a bearer token. Each wrapper gives a lambda to api::call_with_refresh, which supplies
 * the client and token and hands back the Result. The lambdas capture the wrapper's arguments by
 * reference, so paths, bodies and decoders must stay alive and unchanged until the wrapper
 * returns. The wrappers differ in the api function they call, in whether they take a body, and in
 * what a success holds.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/attachment_transfer.hpp"
#include "api/refresh_and_repeat.hpp"
#include "api/request_shapes.hpp"

// Each request shape behind the refresh-and-repeat rule: one renewal of the
// session's tokens and one repeat when the service answers HTTP 401. The repeat
// prepares the request anew from the caller's unchanged arguments.

namespace korvella::endpoints {

using api::Decoder;
using api::JsonBody;
using api::ListDecoder;
using api::TokenSession;

template <class T>
[[nodiscard]] Result<T> get_with_refresh(TokenSession& session, std::string_view path,
                                         const Decoder<T>& decode) {
  // The token arrives as a lambda parameter so that the repeat goes out with the renewed one. A
  // token read before this call and captured would still be the one the service had just refused.
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::get_json(c, path, token, decode);
  });
}

// The decoder is a ListDecoder<T> and a success holds a PageResponse<T>, so the caller gets a page
// and not a bare T.
template <class T>
[[nodiscard]] Result<api::PageResponse<T>> get_page_with_refresh(TokenSession& session, std::string_view path,
                                                                 const ListDecoder<T>& decode) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::get_page(c, path, token, decode);
  });
}

template <class T>
[[nodiscard]] Result<T> post_with_refresh(TokenSession& session, std::string_view path, const JsonBody& body,
                                          const Decoder<T>& decode) {
  // Nothing in the lambda changes body, so both attempts start from the same JSON.
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::post_json(c, path, token, body, decode);
  });
}

// Without a decoder, a success holds no value and the caller learns only that the request went
// through. Being no template, the function needs inline, or each source that includes this header
// would define it again.
[[nodiscard]] inline Result<void> post_no_content_with_refresh(TokenSession& session, std::string_view path,
                                                               const JsonBody& body) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::post_json_no_content(c, path, token, body);
  });
}

// `idempotency_key` comes from `api::new_idempotency_key`, made once before the
// first call, so the repeat after 401 carries the same key.
template <class T>
[[nodiscard]] Result<T> post_idempotent_with_refresh(TokenSession& session, std::string_view path,
                                                     const JsonBody& body, std::string_view idempotency_key,
                                                     const Decoder<T>& decode) {
  // The key is captured, not made in the lambda: a key made here would differ between the two
  // attempts, and the repeat would look like a second, separate write.
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::post_json_idempotent(c, path, token, body, idempotency_key, decode);
  });
}

// Sends a body, the empty object, and expects no answer to decode. post_empty_with_refresh is the
// reverse: it takes no body but decodes an answer.
[[nodiscard]] Result<void> post_empty_object_with_refresh(TokenSession& session, std::string_view path);

template <class T>
[[nodiscard]] Result<T> post_empty_with_refresh(TokenSession& session, std::string_view path,
                                                const Decoder<T>& decode) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::post_empty(c, path, token, decode);
  });
}

template <class T>
[[nodiscard]] Result<T> put_with_refresh(TokenSession& session, std::string_view path, const JsonBody& body,
                                         const Decoder<T>& decode) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::put_json(c, path, token, body, decode);
  });
}

// For a PUT whose answer carries nothing the caller needs; put_with_refresh is the form that
// decodes one.
[[nodiscard]] inline Result<void> put_no_content_with_refresh(TokenSession& session, std::string_view path,
                                                              const JsonBody& body) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::put_json_no_content(c, path, token, body);
  });
}

// With no body to pass, the path alone has to identify what is deleted; delete_json_with_refresh
// is the form that also sends JSON.
[[nodiscard]] inline Result<void> delete_with_refresh(TokenSession& session, std::string_view path) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::delete_no_content(c, path, token);
  });
}

[[nodiscard]] inline Result<void> delete_json_with_refresh(TokenSession& session, std::string_view path,
                                                           const JsonBody& body) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::delete_json_no_content(c, path, token, body);
  });
}

// The form is built again for the repeat: a sent form cannot be reused.
template <class T>
[[nodiscard]] Result<T> upload_with_refresh(TokenSession& session, std::string_view path,
                                            const std::vector<std::uint8_t>& sealed_file,
                                            std::string_view sealed_content,
                                            const std::optional<std::string>& attachment_id,
                                            const std::optional<std::string>& content_type,
                                            const Decoder<T>& decode) {
  // The sealed bytes are only borrowed by const reference. Moving them into the first form would
  // leave the repeat with nothing to send.
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::upload_attachment(c, path, token, sealed_file, sealed_content, attachment_id, content_type,
                                  decode);
  });
}

// Takes no decoder: the answer comes back as raw bytes in a vector that the caller owns.
[[nodiscard]] inline Result<std::vector<std::uint8_t>> get_bytes_with_refresh(TokenSession& session,
                                                                              std::string_view path) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::get_bytes(c, path, token);
  });
}

// A successful Result holds a WriteResponse<T>, not a T, so a caller has one more layer to look
// into before it has a decoded value. The repeat answers an HTTP 401, not a conflict.
template <class T>
[[nodiscard]] Result<api::WriteResponse<T>> post_conflict_aware_with_refresh(TokenSession& session,
                                                                             std::string_view path,
                                                                             const JsonBody& body,
                                                                             const Decoder<T>& decode) {
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::post_json_conflict_aware(c, path, token, body, decode);
  });
}

template <class T>
[[nodiscard]] Result<api::WriteResponse<T>> patch_conflict_aware_with_refresh(TokenSession& session,
                                                                              std::string_view path,
                                                                              const JsonBody& body,
                                                                              const Decoder<T>& decode) {
  // A repeat sends the same body again, so any version the caller wrote into it is neither reread
  // nor raised between the attempts.
  return api::call_with_refresh(session, [&](const api::ApiClient& c, std::string_view token) {
    return api::patch_json_conflict_aware(c, path, token, body, decode);
  });
}

}  // namespace korvella::endpoints
