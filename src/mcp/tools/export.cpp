#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/portability/document_files.hpp"
#include "core/portability/export_document.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/host_paths.hpp"
#include "mcp/tools/locked_call.hpp"

// The whole account into one file on this device, never into the answer: as
// the service stores it (ciphertext), or opened here (plaintext).

namespace korvella::mcp::tools {
namespace {

constexpr std::string_view k_ciphertext_note =
    "Writes ciphertext + plaintext metadata exactly as stored; unreadable without your key.";
constexpr std::string_view k_plaintext_note =
    "Writes DECRYPTED content to this path. Protect the file like your password.";

struct ExportAccountArgs {
  std::string file_path;
  std::optional<bool> plaintext;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ExportAccountArgs>) {
  using A = ExportAccountArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::file_path>("file_path",
                         "Absolute path of the `.json` file to write on THIS device. The export is written to "
                         "disk\nrather than returned inline: a whole vault does not belong in a tool response."),
      arg<&A::plaintext>("plaintext",
                         "Decrypt content into the file (default false \u2192 ciphertext, useless without the "
                         "key).\ntrue writes READABLE plaintext to disk \u2014 treat that file like your password."),
      arg<&A::confirm>("confirm",
                       "Write the file (default false \u2192 dry-run preview of what would be written where)."),
  };
  static constexpr json::RecordTable table{"ExportAccountArgs", fields, "Arguments for `export_account`."};
  return table;
}

ToolResult export_account(McpServer& server, ExportAccountArgs args) {
  const bool plaintext = args.plaintext.value_or(false);
  const std::string_view mode = plaintext ? "plaintext" : "ciphertext";
  // The preview needs nothing of the session, so it never waits behind other calls.
  if (!confirmed(args.confirm)) {
    return dry_run_tool_result("export_account",
                               {{"filePath", args.file_path},
                                {"mode", mode},
                                {"note", plaintext ? k_plaintext_note : k_ciphertext_note}});
  }
  auto cannot_write = [&](std::string_view reason) {
    return tool_error(fmt::format("export_account could not write {}: {}", args.file_path, reason));
  };
  auto rules = HostPathRules::for_call(server);
  if (!rules) return cannot_write(rules.error());
  // Judged before the whole account is fetched. The path comes from another
  // program: nothing there is replaced or written through (a link could lead
  // the account into this server's own output, a FIFO would hold the call),
  // and the file is made owner-only beside the path, in the folder opened
  // here, and linked into place.
  auto target = open_new_file_target(*rules, args.file_path);
  if (!target) return cannot_write(target.error().reason);
  Result<core::portability::ExportDocument> document = [&] {
    auto session = server.lock_session();
    return plaintext ? core::portability::build_plaintext_export(*session)
                     : core::portability::build_ciphertext_export(*session);
  }();
  if (!document) return tool_failure("export_account", document.error());

  auto written = core::portability::create_document(target->folder, *target->name, document->text);
  if (!written) {
    const core::portability::DocumentWriteFailure& failure = written.error();
    if (failure.stage == core::portability::DocumentWriteFailure::Stage::serialize)
      return tool_error(fmt::format("export_account failed to serialize: {}", failure.reason));
    return cannot_write(failure.reason);
  }
  return json_tool_result(
      {{"written", true}, {"filePath", args.file_path}, {"mode", mode}, {"bytes", *written}});
}

}  // namespace

std::span<const ToolDecl> export_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&export_account>(
          "export_account",
          "Export the account to a JSON file on THIS device (never uploaded anywhere). Default mode is "
          "CIPHERTEXT: the blobs exactly as the server stores them, useless without the user's key \u2014 a "
          "safe backup. plaintext=true instead decrypts everything locally into the file, which then contains "
          "readable content and must be protected like a password. Written to disk rather than returned "
          "inline because a whole vault does not belong in a tool response. Returns a dry-run preview (path + "
          "mode) unless confirm=true. There is no import tool: restoring is `korvella import` / `korvella maint "
          "restore` on the command line."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
