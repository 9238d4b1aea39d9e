/*
 * Seals files for upload to a task, and fetches, opens and saves them again. An upload loads the
 * task first, because its resource id decides the sealing key, the sealed format and the upload
 * route alike. A download runs the other way: the task gives the listing and the read keys, then
 * the name and the bytes are opened, and only then is anything written to disk. Whether that write
 * may replace a file depends on who chose the file name. Deleting an attachment and creating a
 * metadata-only record use no key.
 */
#include "core/tasks/attachments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/attachment_names.hpp"
#include "core/tasks/read_keys.hpp"
#include "core/tasks/shared_attachment.hpp"
#include "core/tasks/write_route.hpp"
#include "core/view/comment_attachment_views.hpp"
#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/comments_attachments.hpp"
#include "endpoints/tasks.hpp"
#include "platform/file_writing.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using records::SealedAttachment;

// Makes two seals under one key, each with a binding of its own kind. The sealed name therefore
// cannot stand in for the sealed bytes, and neither part opens under another attachment's id.
Result<SealedAttachment> seal_private(ByteView dek, std::string_view id,
                                      const records::AttachmentContent& content, ByteView bytes) {
  TRY_ASSIGN(std::string sealed_content,
             records::seal_content(content, dek, crypto::content_aad(crypto::kind::attachment, id)));
  TRY_ASSIGN(Bytes sealed_bytes,
             crypto::seal_blob_v2(bytes, dek, crypto::content_aad(crypto::kind::attachment_bytes, id)));
  return SealedAttachment{std::move(sealed_content), std::move(sealed_bytes)};
}

// The sealed name under the first ring that opens it, else under the account
// data key (see open_task_attachment). Never fails the download.
std::optional<std::string> open_attachment_name(const records::TaskAttachment& attachment,
                                                std::span<const sharing::ResourceKeyring> rings,
                                                ByteView dek) {
  // Without sealed content there is no name to open. The result is the same as for a name that no
  // key opens, so the caller cannot tell the two apart.
  if (!attachment.encrypted_content) return std::nullopt;
  const std::string binding = crypto::content_aad(crypto::kind::attachment, attachment.id);
  // A ring that fails to open the name is passed over without an error, and the first that
  // succeeds ends the search. With no rings at all, the data key below is the only try.
  for (const auto& ring : rings) {
    if (auto content = records::open_attachment_content(*attachment.encrypted_content, ring, binding)) {
      return std::string(content->file_name.view());
    }
  }
  auto state = view::read_sealed_attachment_content(dek, attachment.encrypted_content, binding);
  if (!state.is_opened()) return std::nullopt;
  return std::string(state.document()->file_name.view());
}

}  // namespace

// The path's name is checked first, so a path without a usable one fails even when a content type
// was given.
Result<AttachmentUploadName> attachment_upload_name(const std::filesystem::path& path,
                                                    const std::optional<std::string>& content_type) {
  TRY_ASSIGN(std::string file_name, attachment_file_name(path));
  // A given type goes on unchanged and wins over the extension; it is not checked here.
  if (content_type) return AttachmentUploadName{std::move(file_name), content_type};
  // An extension that is not recognised leaves the type unset instead of putting a general one in
  // its place.
  const auto derived = content_type_for_extension(path);
  return AttachmentUploadName{std::move(file_name),
                              derived ? std::optional<std::string>(*derived) : std::nullopt};
}

// Seals the whole file in memory and uploads only once both seals exist, so a key or sealing error
// leaves nothing on the service. There is no preview here: a call that gets through uploads.
Result<OpOutcome> add_task_attachment(session::Session& session, ByteView dek, std::string_view task_id,
                                      std::string_view file_name,
                                      const std::optional<std::string>& content_type, ByteView bytes) {
  // The id is made before sealing because both bindings contain it. The same id must go out with
  // the upload, since the download rebuilds the bindings from it and content sealed for another id
  // would not open.
  const std::string attachment_id = crypto::new_uuid_v7();
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  const records::AttachmentContent content{.file_name = SecretString(file_name),
                                           .thumbnail_data_url = std::nullopt};
  SealedAttachment sealed;
  // A shared task whose write route cannot be resolved ends the call here. It does not fall back
  // to the data key, under which the other members could not open the file.
  if (task.resource_id) {
    // The route's key is wiped when the route goes out of scope, right after sealing.
    TRY_ASSIGN(const TaskWriteRoute route, resolve_write_route(session, dek, task, *task.resource_id));
    TRY_ASSIGN(sealed,
               records::seal_attachment_v3(content, bytes, route.key, attachment_id, route.key_epoch));
  } else {
    TRY_ASSIGN(sealed, seal_private(dek, attachment_id, content, bytes));
  }
  // This repeats the test that chose the seal above, and the two must stay in step: content sealed
  // under the write key goes to the shared route, content under the data key to the private one.
  const std::string_view route =
      task.resource_id ? endpoints::k_shared_upload_route : endpoints::k_private_upload_route;
  TRY_ASSIGN(const records::TaskAttachment created,
             endpoints::upload_task_attachment(tokens, task_id, route,
                                               {.sealed_file = sealed.bytes,
                                                .sealed_content = sealed.content,
                                                .attachment_id = attachment_id,
                                                .content_type = content_type}));
  // The file name and task id come from the arguments, since the service was sent the name only in
  // sealed form. The other fields are those the service recorded.
  return OpOutcome::applied(view::attachment_view({.id = created.id,
                                                   .task_id = std::string(task_id),
                                                   .file_name = std::string(file_name),
                                                   .content_type = created.content_type,
                                                   .size_bytes = created.size_bytes,
                                                   .created_at = created.created_at}));
}

// The name and the bytes fail differently: a name that does not open leaves `file_name` empty,
// while bytes that do not open fail the call.
Result<OpenedAttachment> open_task_attachment(session::Session& session, ByteView dek,
                                              std::string_view task_id, std::string_view attachment_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  // The iterator points into `task.attachments` and is read again at the end for the content type,
  // so `task` has to stay alive and unchanged until then.
  const auto listed = std::find_if(task.attachments.begin(), task.attachments.end(),
                                   [&](const records::TaskAttachment& a) { return a.id == attachment_id; });
  if (listed == task.attachments.end()) return std::unexpected(CliError::api(404, "attachment not found"));
  // The data key is the last try on a shared task too: it opens only what
  // this account sealed itself, such as an attachment an older build left
  // under it when the task was shared, which the owner can then still open.
  const std::vector<sharing::ResourceKeyring> rings = read_keys_for_comments(session, dek, task);
  std::optional<std::string> file_name = open_attachment_name(*listed, rings, dek);
  TRY_ASSIGN(const std::vector<std::uint8_t> blob,
             endpoints::read_attachment_bytes(tokens, task_id, attachment_id));
  const bool is_private = !task.resource_id.has_value();
  const std::string binding = crypto::content_aad(crypto::kind::attachment_bytes, attachment_id);
  // For a private task the data key fallback is part of this call. For a shared one it is refused
  // here and tried separately below.
  auto bytes =
      open_shared_attachment(rings, std::nullopt, dek,
                             is_private ? DataKeyFallback::allowed : DataKeyFallback::refused, binding, blob);
  // `bytes` is replaced only when the data key succeeds. If that fails too, the error from the
  // first attempt is still there and is the one returned, not the data key's.
  if (!bytes && !is_private) {
    if (auto own = crypto::open_sealed_blob(blob, dek, binding)) bytes = std::move(*own);
  }
  if (!bytes) return std::unexpected(std::move(bytes).error());
  return OpenedAttachment{.task_id = std::string(task_id),
                          .attachment_id = std::string(attachment_id),
                          .content_type = listed->content_type,
                          .file_name = std::move(file_name),
                          .bytes = std::move(*bytes)};
}

// `bytesWritten` counts the opened bytes, not the sealed ones. `fileName` is the name as it was
// opened and may be null, while `outPath` is where the file really went, so their last parts can
// differ.
nlohmann::json download_result(const OpenedAttachment& attachment, const std::filesystem::path& written) {
  return {
      {"attachmentId", attachment.attachment_id},
      {"bytesWritten", attachment.bytes.size()},
      {"contentType", view::text_or_null(attachment.content_type)},
      {"fileName", view::text_or_null(attachment.file_name)},
      {"outPath", written.string()},
      {"taskId", attachment.task_id},
  };
}

namespace {

// A name that came with the attachment (whoever shared it chose it) never
// replaces a file; the user's own path does. The refusal says which to give.
constexpr std::string_view k_named_by_attachment =
    "; the name comes from the attachment, so a file is not replaced under it: give `--out FOLDER/NAME` to "
    "replace it, or remove it";

// If `out` is the existing folder `reports`, the file is created inside it and a taken name is an
// error. If `out` is `reports/a.pdf` and that is no directory, it is written there, replacing what
// it held. The path returned is the final one, including a name chosen here.
platform::SysResult<std::filesystem::path> save_where_the_user_asked(const OpenedAttachment& attachment,
                                                                     const std::filesystem::path& out) {
  // The overload with an error code does not throw. A path that does not exist, or cannot be
  // examined, counts as "not a directory" and is then treated as the file to write.
  std::error_code ignored;
  const bool into_directory = std::filesystem::is_directory(out, ignored);
  std::filesystem::path path = into_directory ? out / download_file_name(attachment.file_name) : out;
  // The path and the kind of write both follow from the one directory check above. Asking again
  // here could pair a name from the attachment with the replacing write.
  auto written = into_directory ? platform::write_new_file(path, attachment.bytes)
                                : platform::replace_file(path, attachment.bytes);
  if (!written) {
    platform::SystemError error = std::move(written).error();
    // The hint is added only when a file of that name exists already. Other failures, such as a
    // full disk, keep their own message, because another name would not help.
    if (into_directory && platform::is_already_exists(error)) error.message += k_named_by_attachment;
    return std::unexpected(std::move(error));
  }
  return path;
}

}  // namespace

// The attachment is fetched and opened completely before the disk is touched, so a failure in
// either leaves an existing file at `out` as it was.
Result<nlohmann::json> download_task_attachment_file(session::Session& session, ByteView dek,
                                                     std::string_view task_id, std::string_view attachment_id,
                                                     const std::filesystem::path& out) {
  TRY_ASSIGN(const OpenedAttachment attachment, open_task_attachment(session, dek, task_id, attachment_id));
  auto written = save_where_the_user_asked(attachment, out);
  if (!written) {
    return std::unexpected(
        CliError::config(fmt::format("could not write attachment file: {}", written.error().message)));
  }
  return download_result(attachment, *written);
}

Result<OpOutcome> delete_task_attachment(session::Session& session, std::string_view task_id,
                                         std::string_view attachment_id, bool apply) {
  nlohmann::json result = {{"attachmentId", attachment_id}, {"taskId", task_id}};
  // The preview returns before a token session exists, so it sends no request and does not check
  // that the attachment is there.
  if (!apply) return OpOutcome::dry_run("delete_task_attachment", std::move(result));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_task_attachment(tokens, task_id, attachment_id));
  result["deleted"] = true;
  return OpOutcome::applied(std::move(result));
}

// Sends at once, without a preview, and seals nothing: the content type, local path and size go
// into the request as given. The result reports what the service recorded, with null for a value
// it left out.
Result<OpOutcome> create_task_attachment(session::Session& session, std::string_view task_id,
                                         const std::optional<std::string>& content_type,
                                         const std::optional<std::string>& local_path,
                                         std::optional<std::int64_t> size_bytes) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::TaskAttachment created,
             endpoints::create_task_attachment(
                 tokens, task_id,
                 {.content_type = content_type, .local_path = local_path, .size_bytes = size_bytes}));
  return OpOutcome::applied({
      {"contentType", view::text_or_null(created.content_type)},
      {"createdAt", created.created_at},
      {"id", created.id},
      {"localPath", view::text_or_null(created.local_path)},
      {"sizeBytes", view::value_or_null(created.size_bytes)},
      {"taskId", task_id},
  });
}

}  // namespace korvella::core::tasks
