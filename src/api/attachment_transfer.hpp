#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/multipart_form.hpp"
#include "base/cli_error.hpp"

// Attachment files travel sealed, as bytes beside the JSON API, on the client
// `transfer_http`, which has no overall time-out.

namespace korvella::api {

// The file part's name on the wire; the real name travels only sealed.
inline constexpr std::string_view k_attachment_file_name = "attachment.bin";

// What an upload sends: the sealed file, the sealed `AttachmentContent` as
// base64, the id its content is bound to, and the file's content type.
struct AttachmentUpload {
  const std::vector<std::uint8_t>& sealed_file;
  std::string_view sealed_content;
  std::optional<std::string> attachment_id;
  std::optional<std::string> content_type;
};

// The upload's form: "file" (the sealed bytes, with the content type when one
// is given and not blank), "encryptedContent", then "id" when given. A content
// type that is not a media type is `CliError::Config`, so nothing is sent. The
// form is built anew for every sending, since a sent form cannot be reused.
[[nodiscard]] Result<MultipartForm> attachment_form(const AttachmentUpload& upload);

}  // namespace korvella::api
