/*
 * Runs the `project section` and `project workflow` commands. Listings open a session, fetch JSON
 * and hand it to a printer. Most writes read their content, pass a gate and then let gated_write
 * call core::projects with a session and an `apply` flag. Section removal departs from this order:
 * it opens the session first and calls the same operation twice, once as a preview and once for
 * real, because its question needs the number of tasks that will move.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/write_gate.hpp"
#include "cli/commands/project/project_commands.hpp"
#include "cli/content_input.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/projects/section_operations.hpp"
#include "core/projects/workflow_states.hpp"
#include "core/view/detail_printers.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/output_streams.hpp"
#include "core/view/row_formatters.hpp"
#include "json/record.hpp"
#include "records/workflow.hpp"

namespace korvella::cli {
namespace {

// Shown to the user when the document cannot be read. The help text k_workflow_set_about describes
// the same shape and has to stay in step with it.
constexpr std::string_view k_workflow_document_shape =
    "{\"enabled\": bool, \"states\": [{\"id\": \"uuid (optional)\", \"label\": \"\u2026\", "
    "\"behavior\": \"NotReady|Ready|Waiting|Active\", \"color\": \"token or null\", \"isDefault\": bool}]}";

// Turns a parse failure into a configuration error that carries the reader's reason and the
// expected shape, so the user can correct the document without looking up the help.
Result<records::WorkflowSetDocument> read_workflow_document(const SecretString& text) {
  auto document = json::read_json_document<records::WorkflowSetDocument>(text.view());
  if (!document) {
    return std::unexpected(CliError::config(
        fmt::format("invalid workflow JSON document: {}; expected {}", document.error().text(),
                    k_workflow_document_shape)));
  }
  return std::move(*document);
}

// The task count a removal preview reports; anything but a non-negative whole number counts as none.
std::uint64_t preview_task_count(const core::OpOutcome& preview) {
  // Examples: 4 gives 4, while -3, 2.5, the text "4" and a missing key give 0.
  const auto count = preview.value().find("taskCount");
  if (count == preview.value().end() || !count->is_number_integer()) return 0;
  // nlohmann stores signed and unsigned integers apart, and is_number_integer() accepts both.
  // Taking the unsigned case first keeps counts above the int64_t range intact; the signed case
  // below then has to deal with negatives, which would turn into huge numbers in the cast.
  if (count->is_number_unsigned()) return count->get<std::uint64_t>();
  const auto value = count->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

ExitResult run_project_section_list(const GlobalArgs& globals, const ProjectRefArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(const nlohmann::json catalog,
             core::projects::list_project_sections(session, session.dek, args.project_id));
  // Stays empty when the catalog has no `sections` array, so the command prints an empty listing
  // and does not fail.
  std::vector<nlohmann::json> rows;
  if (const auto sections = catalog.find("sections"); sections != catalog.end() && sections->is_array())
    rows.assign(sections->begin(), sections->end());
  return core::view::print_list(output_flags(globals), "section(s)", rows, &core::view::section_line);
}

// The name is read before the gate and the session, so a missing or unreadable name ends the
// command before anything is contacted. The texts passed along name the command and the field
// being read.
ExitResult run_project_section_add(const GlobalArgs& globals, const ProjectRefArgs& args) {
  TRY_ASSIGN(const SecretString name,
             read_content_field(globals.content_file, "project section add", "section name"));
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::add_project_section(session, session.dek, args.project_id, name, apply);
  });
}

ExitResult run_project_section_set(const GlobalArgs& globals, const ProjectSectionSetArgs& args) {
  TRY_ASSIGN(const SecretString name,
             read_content_field(globals.content_file, "project section set", "section name"));
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::rename_project_section(session, session.dek, args.project_id, args.section_id, name,
                                                  apply);
  });
}

// The ids go on as typed. The rule that each current section appears exactly once is not checked
// here, but left to reorder_project_sections.
ExitResult run_project_section_reorder(const GlobalArgs& globals, const ProjectSectionReorderArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::reorder_project_sections(session, session.dek, args.project_id, args.section_ids,
                                                    apply);
  });
}

// Runs in a fixed order: preview, dry-run exit, notice, question, removal. With three tasks,
// section S1 and `--move-to S2`, the notice reads "3 task(s) will move from section S1 to section
// S2."; without `--move-to` it ends in "to General."
ExitResult run_project_section_rm(const GlobalArgs& globals, const ProjectSectionRmArgs& args) {
  // `to_general` itself is not read: the command spec demands one of the two options, so a missing
  // `move_to` can stand for General. The removal calls below get the same optional.
  const std::string destination = args.move_to ? fmt::format("section {}", *args.move_to) : "General";
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // The preview runs every check and counts the tasks, so the notice and the
  // question can say what will move before anything is written.
  TRY_ASSIGN(core::OpOutcome preview, core::projects::remove_project_section(
                                          session, session.dek, args.project_id, args.section_id, args.move_to,
                                          false));
  // A dry run prints the preview as its result and leaves before the notice and the gate, so the
  // user is not asked about a removal that will not happen.
  if (globals.dry_run) return print_op_outcome(globals.json, std::move(preview));
  const std::uint64_t task_count = preview_task_count(preview);
  // Goes to standard error, which keeps standard output for the result and leaves `--json` output
  // parseable.
  core::view::write_note(
      core::view::standard_streams().err,
      fmt::format("{} task(s) will move from section {} to {}.", task_count, args.section_id, destination));
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Delete section {} and move {} task(s) to {}?",
                                                           args.section_id, task_count, destination)));
  // Must stay ahead of the second call, whose final `true` makes the removal real.
  if (gate.declined) return finish_declined();
  TRY_ASSIGN(core::OpOutcome outcome, core::projects::remove_project_section(
                                          session, session.dek, args.project_id, args.section_id, args.move_to,
                                          true));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_project_workflow_list(const GlobalArgs& globals, const ProjectRefArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(const nlohmann::json workflow,
             core::projects::list_project_workflow_states(session, session.dek, args.project_id));
  return core::view::print_workflow_states(output_flags(globals), workflow);
}

// The document is parsed before the gate, so malformed JSON is reported without opening a session
// or touching the stored states. `enabled` and the states travel in one call because the set is
// replaced as a whole.
ExitResult run_project_workflow_set(const GlobalArgs& globals, const ProjectRefArgs& args) {
  TRY_ASSIGN(const SecretString text,
             read_content_field(globals.content_file, "project workflow set", "JSON document"));
  TRY_ASSIGN(const records::WorkflowSetDocument document, read_workflow_document(text));
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::replace_project_workflow_states(session, session.dek, args.project_id,
                                                           document.enabled, document.states, apply);
  });
}

}  // namespace korvella::cli
