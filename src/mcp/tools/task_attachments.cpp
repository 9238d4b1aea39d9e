/*
 * Declares four tools that register, upload, download and delete task attachments, with their
 * argument records kept private to these handlers. Upload runs from disk to session: it settles
 * the name, reads the whole file under the host path rules, then calls the core code under the
 * lock. Download runs the other way, opening its target folder first, fetching under a short lock
 * and writing once the lock is gone. Registering and deleting touch no local file and pass
 * straight to the core operation.
 */
#include <fmt/format.h>

#include <expected>
#include <nlohmann/json.hpp>

#include "core/tasks/attachments.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/host_paths.hpp"
#include "mcp/tools/locked_call.hpp"
#include "platform/file_reading.hpp"
#include "platform/file_writing.hpp"

// Files attached to tasks. Names and bytes are sealed and opened on this
// device; local files are read before the session lock is taken and written
// after it is let go, so no call waits on another's disk. The host's paths
// are bounded as host_paths.hpp says.

namespace korvella::mcp::tools {
namespace {

struct CreateAttachmentArgs {
  std::string task_id;
  std::optional<std::string> content_type;
  // Text to be recorded and nothing more: the handler passes it on without opening it, so the host
  // path rules are not applied to it.
  std::optional<std::string> local_path;
  // 64 bits wide so that large files fit: 3,000,000,000 bytes is beyond a signed 32-bit integer,
  // which ends at 2,147,483,647. The value is the caller's word and is not compared with a file in
  // the handler.
  std::optional<std::int64_t> size_bytes;
};
// Sits in the same unnamed namespace as its record, where argument-dependent lookup can find it
// through the type argument of Tag. Moving one without the other could hide it from the JSON
// layer.
const json::RecordTable& record_table(json::Tag<CreateAttachmentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CreateAttachmentArgs::task_id>("task_id", "The task id to attach to."),
      arg<&CreateAttachmentArgs::content_type>("content_type", "MIME type (plaintext metadata)."),
      arg<&CreateAttachmentArgs::local_path>("local_path", "A client-side path reference (plaintext metadata)."),
      arg<&CreateAttachmentArgs::size_bytes>("size_bytes", "File size in bytes (plaintext metadata)."),
  };
  static constexpr json::RecordTable table{
      "CreateAttachmentArgs", fields, "Arguments for `create_task_attachment` (metadata only; no file bytes)."};
  return table;
}

struct AddAttachmentFileArgs {
  std::string task_id;
  // Unlike local_path above, this file really is opened and read, and so it has to pass the host
  // path rules.
  std::string file_path;
  // When absent, attachment_upload_name picks the type along with the file name, so the upload
  // itself works from the settled value and not from this field.
  std::optional<std::string> content_type;
};
const json::RecordTable& record_table(json::Tag<AddAttachmentFileArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&AddAttachmentFileArgs::task_id>("task_id", "The task id to attach to."),
      arg<&AddAttachmentFileArgs::file_path>(
          "file_path", "Local file path on this device. The file name and bytes are sealed locally before upload."),
      arg<&AddAttachmentFileArgs::content_type>(
          "content_type", "MIME type to store as plaintext metadata. Defaults from a small extension map."),
  };
  static constexpr json::RecordTable table{"AddAttachmentFileArgs", fields,
                                           "Arguments for `add_task_attachment_file`."};
  return table;
}

struct DeleteAttachmentArgs {
  std::string task_id;
  std::string attachment_id;
  // The handler reduces this to a plain bool before the core code sees it, so an absent value and
  // an explicit false both mean a dry run.
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteAttachmentArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteAttachmentArgs::task_id>("task_id", "The owning task id."),
      arg<&DeleteAttachmentArgs::attachment_id>("attachment_id", "The attachment id to remove."),
      arg<&DeleteAttachmentArgs::confirm>("confirm", "Apply the deletion (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteAttachmentArgs", fields,
                                           "Arguments for `delete_task_attachment`."};
  return table;
}

struct DownloadAttachmentFileArgs {
  std::string task_id;
  std::string attachment_id;
  // Either a full file path or an existing folder. Which of the two it is decides whether
  // target->name is set in the handler, and with it when the name is judged.
  std::string out_path;
};
const json::RecordTable& record_table(json::Tag<DownloadAttachmentFileArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DownloadAttachmentFileArgs::task_id>("task_id", "The owning task id."),
      arg<&DownloadAttachmentFileArgs::attachment_id>("attachment_id", "The attachment id."),
      arg<&DownloadAttachmentFileArgs::out_path>(
          "out_path", "Output file path, or an existing directory to use the decrypted attachment file name."),
  };
  static constexpr json::RecordTable table{"DownloadAttachmentFileArgs", fields,
                                           "Arguments for `download_task_attachment_file`."};
  return table;
}

ToolResult create_task_attachment(McpServer& server, CreateAttachmentArgs args) {
  // There is no confirm step, as the call only adds metadata. The optional fields are handed over
  // as optionals, so the core code can still tell an absent one from an empty one.
  return locked_outcome(server, "create_task_attachment", [&](session::Session& session) {
    return core::tasks::create_task_attachment(session, args.task_id, args.content_type, args.local_path,
                                               args.size_bytes);
  });
}

// The file's bytes, or why it is not read: only a regular file (a FIFO would
// hold the call forever, a device could yield endless or unrelated bytes), and
// only where host_paths.hpp lets a host reach, judged by where the opened file
// really lies and which file it is, so no link leads elsewhere.
std::expected<SecretBytes, std::string> read_host_file(const HostPathRules& rules,
                                                       const std::filesystem::path& path) {
  // Opened first and judged second: the rules look at the open file, and the bytes are read from
  // that same object, so changing what the path points to in between does not alter what is read.
  auto file = platform::RegularFile::open(path);
  if (!file) return std::unexpected(std::move(file).error().message);
  // A filled optional means refusal and holds the reason; an empty one lets the read go on.
  if (auto refusal = rules.read_refusal(*file)) return std::unexpected(std::move(*refusal));
  auto bytes = file->read_all();
  if (!bytes) return std::unexpected(std::move(bytes).error().message);
  // *bytes is not a plain local name, so the move has to be written out; it hands the secret
  // buffer on without making a second copy of it.
  return std::move(*bytes);
}

ToolResult add_task_attachment_file(McpServer& server, AddAttachmentFileArgs args) {
  constexpr std::string_view tool = "add_task_attachment_file";
  const std::filesystem::path path(args.file_path);
  // Works from the path and the given type before the file is opened, so an unusable name fails
  // without a disk read or a wait for the session.
  auto name = core::tasks::attachment_upload_name(path, args.content_type);
  if (!name) return tool_failure(tool, name.error());
  auto cannot_read = [&](std::string_view reason) {
    return tool_error(fmt::format("{} failed: could not read file: {}", tool, reason));
  };
  auto rules = HostPathRules::for_call(server);
  // The path is put in front of the reason here, giving "add_task_attachment_file failed: could
  // not read file: <path>: <reason>". The reasons from read_host_file are passed through as they
  // come.
  if (!rules) return cannot_read(fmt::format("{}: {}", args.file_path, rules.error()));
  auto bytes = read_host_file(*rules, path);
  if (!bytes) return cannot_read(bytes.error());
  // The lambda borrows name and bytes from this frame. The whole file is in memory by now, so the
  // disk is no longer needed while the lock is held.
  return locked_outcome(server, tool, [&](session::Session& session) {
    return core::tasks::add_task_attachment(session, session.dek, args.task_id, name->file_name,
                                            name->content_type, *bytes);
  });
}

ToolResult download_task_attachment_file(McpServer& server, DownloadAttachmentFileArgs args) {
  constexpr std::string_view tool = "download_task_attachment_file";
  auto cannot_write = [&](std::string_view reason) {
    return tool_error(fmt::format("{} failed: could not write file: {}", tool, reason));
  };
  auto rules = HostPathRules::for_call(server);
  if (!rules) return cannot_write(fmt::format("{}: {}", args.out_path, rules.error()));
  // Judged before anything is fetched, as far as the name is known; the
  // folder stays open, so the file lands where it was judged.
  auto target = open_download_target(*rules, args.out_path);
  if (!target) return cannot_write(target.error().message);
  // The lambda is called on the spot to limit the lock's lifetime: session is destroyed when it
  // returns, before the disk write below. Declared in the function's own scope, it would keep
  // other calls waiting until the file was written.
  Result<core::tasks::OpenedAttachment> opened = [&] {
    auto session = server.lock_session();
    return core::tasks::open_task_attachment(*session, session->dek, args.task_id, args.attachment_id);
  }();
  if (!opened) return tool_failure(tool, opened.error());
  // A name from sealed content lands in a folder only as a new file under its
  // last component, never one made only of dots or beginning with one.
  const std::string name =
      target->name.value_or(core::download_file_name(opened->file_name, core::DotsOnlyNames::all_refused));
  // With out_path "/out/report.pdf" the name was known when the target was opened and could be
  // judged then. With the existing folder "/out" it comes from the decrypted attachment, so this
  // is the first point where folder and name can be judged together.
  if (!target->name) {
    if (auto refusal = rules->write_refusal(target->folder, name)) return cannot_write(*refusal);
  }
  // Writes through the folder that was opened earlier instead of resolving out_path again. The
  // call creates a new file, so a name already taken is an error and the existing file keeps its
  // content.
  if (auto written = platform::write_new_file(target->folder, name, opened->bytes); !written) {
    // This case gets an added explanation, as the caller can act on it by choosing another path;
    // other write errors are reported with their own message.
    if (platform::is_already_exists(written.error()))
      return cannot_write(fmt::format("{} ({})", written.error().message, k_never_replaced));
    return cannot_write(written.error().message);
  }
  // The reported path is built from the opened folder and the final name, so a caller who passed
  // just a folder learns which file was made.
  return json_tool_result(core::tasks::download_result(*opened, target->folder.path() / name));
}

ToolResult delete_task_attachment(McpServer& server, DeleteAttachmentArgs args) {
  // The confirm flag goes into the core operation instead of being tested here, so the dry run
  // also runs under the session lock and its preview is built by the same function that deletes.
  return locked_outcome(server, "delete_task_attachment", [&](session::Session& session) {
    return core::tasks::delete_task_attachment(session, args.task_id, args.attachment_id, confirmed(args.confirm));
  });
}

}  // namespace

std::span<const ToolDecl> task_attachment_tools() {
  // Static storage is needed because the returned span only refers to the array. Deletion is the
  // one entry with a preview; the two additive tools and the download act at once.
  static constexpr ToolDecl tools[] = {
      tool<&create_task_attachment>(
          "create_task_attachment",
          "Register attachment metadata on a task (MIME type, a client-side path reference, size in bytes). File "
          "bytes and the encrypted file name are handled by the separate upload path and are out of scope here. "
          "Additive — applies immediately."),
      tool<&add_task_attachment_file>(
          "add_task_attachment_file",
          "Encrypt and upload a local file as a task attachment. The local file name is sealed under "
          "attachment:<id>, bytes are sealed under attachmentbytes:<id>, and only ciphertext bytes plus plaintext "
          "metadata leave this device. Additive - applies immediately."),
      tool<&download_task_attachment_file>(
          "download_task_attachment_file",
          "Download and decrypt a task attachment to a local file. Ciphertext bytes are fetched from Korvella "
          "storage and opened locally on this device; plaintext is written only to out_path. If out_path is an "
          "existing directory, the decrypted attachment file name is used."),
      tool<&delete_task_attachment>("delete_task_attachment",
                                    "Remove an attachment from a task. Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
