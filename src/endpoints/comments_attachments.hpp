#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/attachment_transfer.hpp"
#include "endpoints/operation.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/attachments.hpp"
#include "records/comments.hpp"

// A task's comments and attachments. Attachment bytes travel sealed on the
// transfer client, beside the JSON API.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_COMMENT_ATTACHMENT_ENDPOINTS(ROW)                                                             \
  ROW(create_task_attachment,      Post,           "/api/tasks/{}/attachments",     records::TaskAttachment, CreateAttachmentRequest) \
  ROW(get_attachment_download_url, GetOrNoneOn409, "/api/tasks/{}/attachments/{}/download-url", records::AttachmentStorageUrl) \
  ROW(get_attachment_content,      GetBytes,       "/api/tasks/{}/attachments/{}/content")                     \
  ROW(delete_task_attachment,      Delete,         "/api/tasks/{}/attachments/{}")                             \
  ROW(list_task_comments,          Get,            "/api/tasks/{}/comments",        records::CommentList)      \
  ROW(create_task_comment,         Post,           "/api/tasks/{}/comments",        records::Comment, CreateCommentRequest) \
  ROW(update_task_comment,         Put,            "/api/tasks/{}/comments/{}",     records::Comment, UpdateCommentRequest) \
  ROW(delete_task_comment,         Delete,         "/api/tasks/{}/comments/{}")
// clang-format on

KORVELLA_COMMENT_ATTACHMENT_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_comment_attachment_endpoints[] = {
    KORVELLA_COMMENT_ATTACHMENT_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// The route word of an upload: "member" for a shared task (content sealed
// under the task's resource key), "file" for any other task.
inline constexpr std::string_view k_shared_upload_route = "member";
inline constexpr std::string_view k_private_upload_route = "file";

// POST /api/tasks/{task_id}/attachments/{route} as a multipart form on the
// transfer client; the form is built again for the repeat after a refresh.
[[nodiscard]] Result<records::TaskAttachment> upload_task_attachment(api::TokenSession& session,
                                                                     std::string_view task_id,
                                                                     std::string_view route,
                                                                     const api::AttachmentUpload& upload);

// The sealed bytes from the storage address the service handed out: the
// record's method, address and headers, no bearer token, no refresh.
[[nodiscard]] Result<std::vector<std::uint8_t>> download_from_storage(
    api::TokenSession& session, const records::AttachmentStorageUrl& storage);

// An attachment's sealed bytes: from its storage address when the service
// gives one and the download works, else through the service. Only the second
// read's error reaches the caller.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_attachment_bytes(api::TokenSession& session,
                                                                      std::string_view task_id,
                                                                      std::string_view attachment_id);

}  // namespace korvella::endpoints
