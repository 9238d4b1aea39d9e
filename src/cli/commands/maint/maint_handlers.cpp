/*
 * Runs the three maintenance commands: write a ciphertext export to a file, put such a file back,
 * and count records that do not decrypt. Backup and reseal both open a session and build an export
 * document, but reseal uses only its counts. Restore reads and checks the file first and opens a
 * session only for a real run with --yes. Failures return early, and human-readable messages go to
 * standard error.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/maint/maint_commands.hpp"
#include "cli/global_args.hpp"
#include "cli/session_access.hpp"
#include "core/portability/document_files.hpp"
#include "core/portability/export_document.hpp"
#include "core/portability/restore_backup.hpp"
#include "core/view/json_output.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/output_streams.hpp"

namespace korvella::cli {
namespace {

void note(std::string_view line) { core::view::write_note(core::view::standard_streams().err, line); }

}  // namespace

ExitResult run_maint_backup(const GlobalArgs& globals, const BackupArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The export is complete in memory before the file is written, so a failed build leaves args.out
  // untouched.
  TRY_ASSIGN(const core::portability::ExportDocument document,
             core::portability::build_ciphertext_export(opened.session));
  TRY_ASSIGN(const std::uint64_t bytes, core::portability::write_document_file(args.out, document.text));
  note(fmt::format("backed up (ciphertext) {} bytes to {}", bytes, args.out));
  return 0;
}

ExitResult run_maint_restore(const GlobalArgs& globals, const RestoreArgs& args) {
  TRY_ASSIGN(const nlohmann::json document, core::portability::read_document_file(args.file));
  // is_object comes first because value() throws on an array or a scalar. A missing mode yields a
  // null json, which differs from "ciphertext", so such a file is refused just like a plaintext
  // export.
  if (!document.is_object() || document.value("mode", nlohmann::json()) != "ciphertext") {
    return std::unexpected(CliError::config(
        "restore expects a ciphertext backup (from `maint backup`); a --plaintext export is re-sealed via "
        "`import`, not restore"));
  }
  // Counted before the branches because both the preview and the refusal quote it.
  const std::uint64_t rows = core::portability::count_restore_rows(document);
  // Tested before --yes, so giving both flags previews and restores nothing.
  if (globals.dry_run) {
    if (globals.json) {
      core::view::print_json_pretty({{"applied", false}, {"dryRun", true}, {"wouldRestore", rows}});
    } else {
      note(fmt::format("would restore {} record(s) (dry-run).", rows));
    }
    return 0;
  }
  if (!globals.yes) {
    return std::unexpected(
        CliError::config(fmt::format("restore re-creates {} record(s) in this account; re-run with --yes (or "
                                     "--dry-run to preview). Restore "
                                     "targets the SAME account whose ids were backed up.",
                                     rows)));
  }
  // Opened this late so that neither a preview nor a refusal needs a session.
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  const auto counters = core::portability::restore_backup(opened.session, document);
  if (globals.json) {
    core::view::print_json_pretty(
        {{"applied", true}, {"failed", counters.failed}, {"restored", counters.restored}});
  } else {
    note(fmt::format(
        "restored {} record(s); {} failed/skipped (e.g. already present or a dangling reference).",
        counters.restored, counters.failed));
  }
  // A partial restore is not rolled back here: with 10 rows restored and 2 failed, both counts are
  // printed and the exit code is 1.
  return counters.failed > 0 ? 1 : 0;
}

ExitResult run_maint_reseal(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // Building the plaintext export makes the content be decrypted, which yields the counts; the
  // text itself is not written out.
  TRY_ASSIGN(const core::portability::ExportDocument document,
             core::portability::build_plaintext_export(opened.session));
  const core::portability::IntegrityCounts& counts = document.counts;
  if (globals.json) {
    core::view::print_json_pretty({{"allBoundV2", counts.undecryptable == 0},
                                   {"contentRecords", counts.content_records},
                                   {"undecryptable", counts.undecryptable}});
  } else {
    const auto streams = core::view::standard_streams();
    core::view::write_line(streams.err, fmt::format("integrity scan: {} content record(s), {} undecryptable.",
                                                    counts.content_records, counts.undecryptable));
    core::view::write_line(
        streams.err,
        counts.undecryptable > 0
            ? fmt::format(
                  "{} record(s) did NOT decrypt \u2014 possible tamper / anti-swap, or a legacy scheme.",
                  counts.undecryptable)
            : std::string("all content decrypts under its bound AAD (scheme v2) \u2014 nothing to re-seal."));
    core::view::write_line(
        streams.err,
        "note: an actual scheme v1\u2192v2 conversion runs in the offline maintenance script (it "
        "needs v1 crypto), not this CLI.");
    core::view::flush_stream(streams.err);
  }
  // One undecryptable record is enough for the incomplete exit code, in JSON mode too.
  return counts.undecryptable > 0 ? core::view::k_exit_incomplete : 0;
}

}  // namespace korvella::cli
