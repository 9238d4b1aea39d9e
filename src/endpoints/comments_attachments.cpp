/*
 * Moves attachment bytes both ways. An upload fills its path and goes through the
 * refresh-and-repeat rule; a read first asks the service for a storage address, fetches from it
 * with the session's client alone, and turns to the service's own copy when there is no address or
 * the fetch fails.
 */
#include "endpoints/comments_attachments.hpp"

#include "api/storage_download.hpp"

namespace korvella::endpoints {

namespace {
// No table row could hold this path: Operation asserts that a row sends no body or a JSON one.
constexpr std::string_view k_upload_path = "/api/tasks/{}/attachments/{}";
}  // namespace

Result<records::TaskAttachment> upload_task_attachment(api::TokenSession& session, std::string_view task_id,
                                                       std::string_view route,
                                                       const api::AttachmentUpload& upload) {
  const std::array<std::string_view, 2> values{task_id, route};
  TRY_ASSIGN(const std::string path, fill_path(k_upload_path, values));
  return api::send_with_refresh<api::upload_attachment>(session, path, upload,
                                                        api::json_decoder<records::TaskAttachment>());
}

Result<std::vector<std::uint8_t>> download_from_storage(api::TokenSession& session,
                                                        const records::AttachmentStorageUrl& storage) {
  return api::download_from_storage(session.client(), storage.url, storage.method, storage.headers);
}

Result<std::vector<std::uint8_t>> read_attachment_bytes(api::TokenSession& session, std::string_view task_id,
                                                        std::string_view attachment_id) {
  // Only HTTP 409 arrives here as an empty optional and leads to the service's copy; another error
  // ends the read at once.
  TRY_ASSIGN(const auto storage, get_attachment_download_url(session, task_id, attachment_id));
  if (storage) {
    // A storage address that fails for any reason (expired, refused, cut off)
    // still leaves the copy the service keeps.
    if (auto bytes = download_from_storage(session, *storage)) return bytes;
  }
  return get_attachment_content(session, task_id, attachment_id);
}

}  // namespace korvella::endpoints
