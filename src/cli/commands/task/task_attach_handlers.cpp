/*
 * Adds, downloads and deletes task attachments. Adding works out the name and type, offers a
 * dry-run preview, reads the file and only then opens a session to upload. Downloading writes to
 * the path the user gave and reports it as JSON, with one key renamed first. Deleting passes a
 * confirmation gate, whose answer is carried down into the core call.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/task/task_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/dry_run_previews.hpp"
#include "core/tasks/attachments.hpp"
#include "core/view/json_output.hpp"
#include "platform/file_reading.hpp"

namespace korvella::cli {
namespace {

// The tool's download result names the path "outPath"; the command line calls it "out".
nlohmann::json command_line_download_result(nlohmann::json result) {
  // The value is moved, which leaves null under the old key, so the erase below is needed to keep
  // a stray null out of the output. For example, {"outPath": "a.bin", "bytesWritten": 3} becomes
  // {"out": "a.bin", "bytesWritten": 3}.
  result["out"] = std::move(result["outPath"]);
  result.erase("outPath");
  return result;
}

}  // namespace

ExitResult run_task_attach_add(const GlobalArgs& globals, const TaskAttachAddArgs& args) {
  TRY_ASSIGN(core::tasks::AttachmentUploadName name,
             core::tasks::attachment_upload_name(args.file, args.content_type));
  const AttachmentPreviewInput preview_input{.task_id = args.task_id,
                                             .file = args.file,
                                             .file_name = name.file_name,
                                             .content_type = name.content_type};
  // An empty result means the upload goes ahead. Under --dry-run the command ends here, before the
  // file's bytes are read or a session is opened.
  if (auto preview = dry_run_attachment_preview(globals.dry_run, preview_input))
    return print_op_outcome(globals.json, std::move(*preview));
  // Only a regular file is read: a FIFO or a device could block or never end.
  auto bytes = platform::read_regular_file(args.file);
  if (!bytes) {
    return std::unexpected(
        CliError::config(fmt::format("could not read attachment file: {}", bytes.error().message)));
  }
  // Opened only after the file has been read, so a wrong path fails without needing an account.
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // A reference into `opened`, which must stay in scope until the upload is done.
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::tasks::add_task_attachment(session, session.dek, args.task_id, name.file_name,
                                              name.content_type, *bytes));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_task_attach_get(const GlobalArgs& globals, const TaskAttachGetArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(nlohmann::json downloaded,
             core::tasks::download_task_attachment_file(session, session.dek, args.task_id,
                                                        args.attachment_id, args.out));
  const nlohmann::json result = command_line_download_result(std::move(downloaded));
  // The sentence is an extra for people; the JSON result is printed in both modes. Both keys must
  // be present, because operator[] on a const json does not add a missing one.
  if (!globals.json) {
    print_diagnostic(fmt::format("wrote {} byte(s) to {}", result["bytesWritten"].get<std::uint64_t>(),
                                 result["out"].get<std::string>()));
  }
  core::view::print_json_pretty(result);
  return 0;
}

ExitResult run_task_attach_rm(const GlobalArgs& globals, const TaskAttachRmArgs& args) {
  TRY_ASSIGN(const WriteGate gate, destructive_gate(globals, fmt::format("Delete attachment {} from task {}?",
                                                                    args.attachment_id, args.task_id)));
  // Declining ends the command before a session is opened.
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Unlike a decline, a gate with apply unset still gets this far: the flag goes to the core call,
  // which is made with an open session either way.
  TRY_ASSIGN(core::OpOutcome outcome, core::tasks::delete_task_attachment(opened.session, args.task_id,
                                                                          args.attachment_id, gate.apply));
  return print_op_outcome(globals.json, std::move(outcome));
}

}  // namespace korvella::cli
