#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/answer_readers.hpp"
#include "api/api_client.hpp"
#include "api/decoder.hpp"
#include "api/send_with_retry.hpp"
#include "base/try.hpp"

// Attachment files travel sealed, as bytes beside the JSON API, on the client
// `transfer_http`, which has no overall time-out.

namespace korvella::api {

// The file part's name on the wire; the real name travels only sealed.
inline constexpr std::string_view k_attachment_file_name = "attachment.bin";

// The upload request: "file" (the sealed bytes, with the content type when one
// is given and not blank), "encryptedContent", then "id" when given. A content
// type that is not a media type is `CliError::Config` and nothing is sent.
[[nodiscard]] Result<PreparedRequest> prepare_attachment_upload(
    const ApiClient& client, std::string_view path, std::string_view access_token,
    const std::vector<std::uint8_t>& sealed_file, std::string_view sealed_content,
    const std::optional<std::string>& attachment_id, const std::optional<std::string>& content_type);

// Sent once: a form is a stream, so an HTTP 429 is not waited out.
template <class T>
[[nodiscard]] Result<T> upload_attachment(const ApiClient& client, std::string_view path,
                                          std::string_view access_token,
                                          const std::vector<std::uint8_t>& sealed_file,
                                          std::string_view sealed_content,
                                          const std::optional<std::string>& attachment_id,
                                          const std::optional<std::string>& content_type,
                                          const Decoder<T>& decode) {
  TRY_ASSIGN(PreparedRequest request, prepare_attachment_upload(client, path, access_token, sealed_file,
                                                                sealed_content, attachment_id, content_type));
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_json(std::move(answer), decode);
}

// The sealed bytes at `path` of the service.
[[nodiscard]] Result<std::vector<std::uint8_t>> get_bytes(const ApiClient& client, std::string_view path,
                                                          std::string_view access_token);

}  // namespace korvella::api
