/*
 * Assembles the multipart form of an upload. The content type is checked before any part is added,
 * so a bad one ends in an error and no form.
 */
#include "api/attachment_transfer.hpp"

namespace korvella::api {

namespace {

// Empty text counts as blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

Result<MultipartForm> attachment_form(const AttachmentUpload& upload) {
  FormPart file{"file", upload.sealed_file, std::string(k_attachment_file_name), std::nullopt};
  // A blank type is treated like a missing one: the file part goes without a content type instead
  // of failing.
  if (upload.content_type && !is_blank(*upload.content_type)) {
    if (!is_media_type(*upload.content_type))
      return std::unexpected(CliError::config("invalid attachment content type: builder error"));
    file.content_type = *upload.content_type;
  }
  MultipartForm form;
  form.parts.push_back(std::move(file));
  form.parts.push_back({"encryptedContent", bytes_of(upload.sealed_content), std::nullopt, std::nullopt});
  if (upload.attachment_id)
    form.parts.push_back({"id", bytes_of(*upload.attachment_id), std::nullopt, std::nullopt});
  return form;
}

}  // namespace korvella::api
