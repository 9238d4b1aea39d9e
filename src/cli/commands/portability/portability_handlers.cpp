/*
 * Runs the account export and the import of a plaintext export. Export opens a session, builds one
 * document in the chosen form and sends it to standard output or a file. Import reads and checks
 * its file before it opens a session, then reports counts and failures as JSON or as notes.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/secret.hpp"
#include "base/try.hpp"
#include "cli/commands/portability/portability_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/portability/document_files.hpp"
#include "core/portability/export_document.hpp"
#include "core/portability/import_export.hpp"
#include "core/view/json_output.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::cli {
namespace {

// Notes go to the error stream, so a document or JSON on standard output stays free of them.
void portability_note(std::string_view line) {
  core::view::write_note(core::view::standard_streams().err, line);
}

}  // namespace

ExitResult run_export(const GlobalArgs& globals, const ExportArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  core::portability::ExportDocument document;
  if (args.plaintext) {
    // Printed before the document is built, so the warning comes ahead of any decrypted output.
    portability_note(
        fmt::format("warning: --plaintext writes DECRYPTED content to {}; protect it like your password.",
                    args.out ? *args.out : std::string("stdout")));
    TRY_ASSIGN(document, core::portability::build_plaintext_export(opened.session));
  } else {
    TRY_ASSIGN(document, core::portability::build_ciphertext_export(opened.session));
  }
  // Returns before the closing note, so an export to standard output reports no size.
  if (!args.out) {
    const auto streams = core::view::standard_streams();
    TRY(core::portability::print_document(streams.out, document.text));
    return 0;
  }
  TRY_ASSIGN(const std::uint64_t bytes, core::portability::write_document_file(*args.out, document.text));
  portability_note(fmt::format("exported ({}) {} bytes to {}", args.plaintext ? "plaintext" : "ciphertext",
                               bytes, *args.out));
  return 0;
}

ExitResult run_import(const GlobalArgs& globals, const ImportArgs& args) {
  TRY_ASSIGN(const nlohmann::json document, core::portability::read_document_file(args.file));
  // A file of the wrong kind is turned away here, before a session is opened.
  TRY(core::portability::check_plaintext_export(document));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The key is held in an object of its own, so the call below does not receive the session and a
  // reference into that same session.
  const SecretBytes dek(opened.session.dek);
  // Refused records are collected in the report and do not end the command.
  const core::portability::ImportReport report =
      core::portability::import_plaintext_export(opened.session, dek, document, globals.dry_run);
  // In a dry run `imported` still carries the report's count, so `applied` is what tells the two
  // cases apart.
  if (globals.json) {
    core::view::print_json_pretty({{"applied", !globals.dry_run},
                                   {"dryRun", globals.dry_run},
                                   {"failed", report.failures.size()},
                                   {"failures", report.failures},
                                   {"imported", report.imported}});
  } else {
    portability_note(fmt::format("{} {} record(s){}", globals.dry_run ? "would import" : "imported",
                                 report.imported, globals.dry_run ? " (dry-run)" : ""));
    if (!report.failures.empty()) {
      portability_note(fmt::format("{} record(s) failed and were skipped:", report.failures.size()));
      for (const std::string& failure : report.failures) portability_note(fmt::format("  - {}", failure));
    }
  }
  // One failure is enough for exit code 1: with 3 records imported and 1 refused the result is 1,
  // in both output forms.
  return report.failures.empty() ? 0 : 1;
}

}  // namespace korvella::cli
