/*
 * Runs the project commands that act on whole projects, turning parsed arguments and content into
 * calls to core::projects. A handler reads its content first, then settles whether it may write,
 * then opens the session, so bad input ends the run early. Most writes go through gated_write,
 * which supplies the session and the `apply` flag to a callback; add and reorder open the session
 * themselves because they need a step of their own around the call.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/write_gate.hpp"
#include "cli/commands/project/project_commands.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/projects/create_project.hpp"
#include "core/projects/delete_project.hpp"
#include "core/projects/list_projects.hpp"
#include "core/projects/reorder_projects.hpp"
#include "core/projects/update_project.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

namespace korvella::cli {
namespace {

// Copies the secret into an ordinary string, which the preview input needs. Absent text stays
// absent instead of becoming an empty description.
std::optional<std::string> plain_project_text(const std::optional<SecretString>& text) {
  if (!text) return std::nullopt;
  return std::string(text->view());
}

// Keeps absent and empty apart: no option gives nullopt, while an empty option gives a present,
// empty secret, which for `project set` means task keys off.
std::optional<SecretString> secret_key_prefix(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return SecretString(*text);
}

}  // namespace

ExitResult run_project_list(const GlobalArgs& globals, const NameListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(const std::vector<nlohmann::json> views,
             core::projects::list_project_views(session, session.dek, args.sort.has_value()));
  return core::view::print_list(output_flags(globals), "project(s)", views, &core::view::project_line);
}

ExitResult run_project_add(const GlobalArgs& globals, const ProjectAddArgs& args) {
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "project add"));
  // The title and details are copied here, not moved, because the same `content` is moved into the
  // NewProject further down when this is not a dry run.
  const ProjectPreviewInput preview{
      .name = std::string(content.title.view()),
      .description = plain_project_text(content.details),
      .task_key_prefix = args.task_key_prefix,
  };
  // A dry run is answered from the input alone and returns before open_session, so it neither
  // needs a session nor reaches the create call.
  if (auto outcome = dry_run_project_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  const core::projects::NewProject project{
      .name = std::move(content.title),
      .description = std::move(content.details),
      .task_key_prefix = secret_key_prefix(args.task_key_prefix),
  };
  TRY_ASSIGN(core::OpOutcome outcome, core::projects::create_project(session, session.dek, project));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_project_set(const GlobalArgs& globals, const ProjectSetArgs& args) {
  // This branch has to come before the content is read. Otherwise a colour change would also take
  // whatever is on standard input as a new name.
  if (args.color) {
    // The colour alone: the content and the prefix stay unread and unchanged.
    TRY_ASSIGN(const WriteGate gate, write_gate(globals));
    const SecretString color(*args.color);
    return gated_write(globals, gate, [&](session::Session& session, bool apply) {
      return core::projects::set_project_color(session, session.dek, args.id, color, apply);
    });
  }
  TRY_ASSIGN(std::optional<TitleContent> content, read_optional_title_content(globals.content_file));
  // Fields left unset mean no change. With no content, name and description stay unset and a call
  // can alter the prefix alone.
  core::projects::ProjectChanges changes;
  changes.task_key_prefix = secret_key_prefix(args.task_key_prefix);
  if (content) {
    changes.name = std::move(content->title);
    changes.description = std::move(content->details);
  }
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::update_project(session, session.dek, args.id, changes, apply);
  });
}

// Does not use gated_write because the outcome must be examined for a warning before it is
// printed. The is_string() test comes before get<std::string>(), which throws on another JSON
// type, and the warning is read before the outcome is moved into the printer.
ExitResult run_project_reorder(const GlobalArgs& globals, const ProjectReorderArgs& args) {
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(core::OpOutcome outcome,
             core::projects::reorder_projects(session, session.dek, args.project_ids, gate.apply));
  // A stored order whose re-listing failed is still applied; say why the
  // projects are missing from the result.
  if (const auto warning = outcome.value().find("warning");
      outcome.kind() == core::OpOutcome::Kind::Applied && warning != outcome.value().end() && warning->is_string())
    print_diagnostic(fmt::format("korvella: warning: {}", warning->get<std::string>()));
  return print_op_outcome(globals.json, std::move(outcome));
}

// Uses destructive_gate, which takes the question to put to the user, where the other writes here
// use write_gate. The question names the project by id, since no session is open yet to read its
// name.
ExitResult run_project_rm(const GlobalArgs& globals, const ProjectIdArgs& args) {
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Delete project {}? Its tasks move to Inbox.", args.id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    return core::projects::delete_project(session, args.id, apply);
  });
}

}  // namespace korvella::cli
