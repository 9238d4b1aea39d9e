#include "api/attachment_transfer.hpp"

#include <fmt/format.h>

#include "api/multipart_form.hpp"

namespace korvella::api {

namespace {

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

Result<PreparedRequest> prepare_attachment_upload(const ApiClient& client, std::string_view path,
                                                  std::string_view access_token,
                                                  const std::vector<std::uint8_t>& sealed_file,
                                                  std::string_view sealed_content,
                                                  const std::optional<std::string>& attachment_id,
                                                  const std::optional<std::string>& content_type) {
  FormPart file{"file", sealed_file, std::string(k_attachment_file_name), std::nullopt};
  if (content_type && !is_blank(*content_type)) {
    if (!is_media_type(*content_type))
      return std::unexpected(CliError::config("invalid attachment content type: builder error"));
    file.content_type = *content_type;
  }
  MultipartForm form;
  form.parts.push_back(std::move(file));
  form.parts.push_back({"encryptedContent", bytes_of(sealed_content), std::nullopt, std::nullopt});
  if (attachment_id) form.parts.push_back({"id", bytes_of(*attachment_id), std::nullopt, std::nullopt});

  auto request = client.transfer_request("POST", path);
  request.bearer(access_token);
  request.form_body(std::move(form));
  return request;
}

Result<std::vector<std::uint8_t>> get_bytes(const ApiClient& client, std::string_view path,
                                            std::string_view access_token) {
  auto request = client.transfer_request("GET", path);
  request.bearer(access_token);
  TRY_ASSIGN(Answer answer, send_with_retry(std::move(request)));
  return read_bytes(std::move(answer));
}

}  // namespace korvella::api
