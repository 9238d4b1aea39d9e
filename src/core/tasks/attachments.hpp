#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/attachment_names.hpp"
#include "core/op_outcome.hpp"
#include "platform/system_error.hpp"
#include "session/session.hpp"

// Files attached to a task. The file's bytes and its name are sealed on this
// device, bound to the attachment's id ("attachmentbytes:{id}" and
// "attachment:{id}"): under the account data key for a private task, under the
// task's write key for a shared one. The service sees only the content type
// and the size.
namespace korvella::core::tasks {

// What an upload sends besides the bytes: the file's own name (sealed) and
// the content type given, else the one its extension names (possibly none).
// A path without a usable name is `Config` "attachment file path must include
// a file name". Looks only at the path; the caller reads the file (regular
// files only: `platform::read_regular_file`).
struct AttachmentUploadName {
  std::string file_name;
  std::optional<std::string> content_type;
};
[[nodiscard]] Result<AttachmentUploadName> attachment_upload_name(
    const std::filesystem::path& path, const std::optional<std::string>& content_type);

// Seals and uploads one file. Applied: {"contentType", "createdAt",
// "fileName", "id", "sizeBytes", "taskId"} from the service's answer.
[[nodiscard]] Result<OpOutcome> add_task_attachment(session::Session& session, ByteView dek,
                                                    std::string_view task_id, std::string_view file_name,
                                                    const std::optional<std::string>& content_type,
                                                    ByteView bytes);

// One attachment fetched and opened, not yet written anywhere.
struct OpenedAttachment {
  std::string task_id;
  std::string attachment_id;
  std::optional<std::string> content_type;
  std::optional<std::string> file_name;  // the sealed name, when it opened
  SecretBytes bytes;
};

// Fetches an attachment's sealed bytes (from its storage address, else from
// the service) and opens them and its name with the task's read keys; the
// account data key only for a private task. An id the task does not list is
// `Api` 404 "attachment not found", before any download.
[[nodiscard]] Result<OpenedAttachment> open_task_attachment(session::Session& session, ByteView dek,
                                                            std::string_view task_id,
                                                            std::string_view attachment_id);

// {"attachmentId", "bytesWritten", "contentType", "fileName", "outPath", "taskId"}.
nlohmann::json download_result(const OpenedAttachment& attachment, const std::filesystem::path& written);

// Both steps, for a path the user named; a failed write is `Config` "could
// not write attachment file: {}". Into an existing directory the file goes
// under its sealed name (`download_file_name`) as a new file: an existing
// file or link of that name is never replaced or followed, and the refusal
// names `--out FOLDER/NAME`. Any other path is replaced whole, through a link
// to what it names (`platform::replace_file`).
[[nodiscard]] Result<nlohmann::json> download_task_attachment_file(session::Session& session, ByteView dek,
                                                                   std::string_view task_id,
                                                                   std::string_view attachment_id,
                                                                   const std::filesystem::path& out);

// Preview "delete_task_attachment": {"attachmentId", "taskId"}; applied: the
// same with "deleted": true. No key is needed.
[[nodiscard]] Result<OpOutcome> delete_task_attachment(session::Session& session, std::string_view task_id,
                                                       std::string_view attachment_id, bool apply);

// A metadata-only record (no bytes are read or sent). Applied: {"contentType",
// "createdAt", "id", "localPath", "sizeBytes", "taskId"}.
[[nodiscard]] Result<OpOutcome> create_task_attachment(session::Session& session, std::string_view task_id,
                                                       const std::optional<std::string>& content_type,
                                                       const std::optional<std::string>& local_path,
                                                       std::optional<std::int64_t> size_bytes);

}  // namespace korvella::core::tasks
