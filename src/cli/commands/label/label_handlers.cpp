/*
 * Runs the `label` subcommands against personal labels or an organization's catalogue. Handlers
 * first refuse the scopes they do not serve, then read content or settle the confirmation, and
 * open a session after that. Listing prints views, and adding prints an outcome directly. Rename,
 * delete and merge pass a lambda to gated_write, which supplies the session and the flag that says
 * whether to apply the change.
 */
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "cli/commands/label/label_commands.hpp"
#include "cli/write_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/dry_run_previews.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "core/labels/label_operations.hpp"
#include "core/labels/org_labels.hpp"
#include "core/labels/personal_labels.hpp"
#include "core/text_matching.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/row_formatters.hpp"

namespace korvella::cli {
namespace {

// Projections follow the organization catalogue; no write addresses one alone.
constexpr std::string_view k_add_projection_refused =
    "project label projections are derived from the organization catalogue; create with --org only";
constexpr std::string_view k_set_projection_refused =
    "project label projections cannot be renamed independently; update the organization catalogue with --org";
constexpr std::string_view k_rm_projection_refused =
    "project label projections cannot be deleted independently; delete from the organization catalogue with --org";
// Merging works on personal labels alone, so either scope option leads to this text.
constexpr std::string_view k_org_merge_refused =
    "organization label merge is not supported by the server contract; rename or delete explicitly";

CliError refused(std::string_view text) { return CliError::refused(std::string(text)); }

}  // namespace

// The one handler here that takes both scope options; they go to list_labels as given, and two
// empty ones mean the personal labels.
ExitResult run_label_list(const GlobalArgs& globals, const LabelListArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  TRY_ASSIGN(const nlohmann::json labels,
             core::labels::list_labels(session, session.dek, args.org, args.project));
  // Copied out of the JSON array into a vector, which can be sorted in place and is what
  // print_list is given. An empty array gives an empty vector and goes on to be printed like any
  // other.
  std::vector<nlohmann::json> views(labels.begin(), labels.end());
  // Lists of zero or one label need no sorting. Otherwise the sort is stable, so labels with the
  // same name keep the order they arrived in.
  if (args.sort && views.size() > 1) {
    std::ranges::stable_sort(views, [](const nlohmann::json& a, const nlohmann::json& b) {
      return core::compare_by_text_field(a, b, "name") < 0;
    });
  }
  return core::view::print_list(output_flags(globals), "label(s)", views, &core::view::label_line);
}

ExitResult run_label_add(const GlobalArgs& globals, const LabelAddArgs& args) {
  // Checked before the content is read, so a refused command does not first wait for a name on
  // standard input.
  if (args.project) return std::unexpected(refused(k_add_projection_refused));
  TRY_ASSIGN(TitleContent content, read_title_content(globals.content_file, "label add"));
  // A label has one line of content: the rest is read and dropped.
  const LabelPreviewInput preview{.name = std::string(content.title.view()), .org_id = args.org};
  // A dry run ends with this preview, before a session is opened. The preview carries the
  // organization id too, so it can show which kind of label would be created.
  if (auto outcome = dry_run_label_preview(globals.dry_run, preview))
    return print_op_outcome(globals.json, std::move(*outcome));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  session::Session& session = opened.session;
  // With --org the label goes into that organization's catalogue; without it, it becomes a
  // personal label. Both calls give the same outcome type, so printing does not depend on the
  // scope.
  TRY_ASSIGN(core::OpOutcome outcome,
             args.org ? core::labels::create_org_label(session, session.dek, *args.org, content.title)
                      : core::labels::create_label(session, session.dek, content.title));
  return print_op_outcome(globals.json, std::move(outcome));
}

ExitResult run_label_set(const GlobalArgs& globals, const LabelIdArgs& args) {
  if (args.project) return std::unexpected(refused(k_set_projection_refused));
  TRY_ASSIGN(const TitleContent content, read_title_content(globals.content_file, "label set"));
  // The gate is settled after the name has been read, so an unreadable name is reported before any
  // question of confirming.
  TRY_ASSIGN(const WriteGate gate, write_gate(globals));
  // An organization rename's preview opens the organization key and reads
  // the catalogue first, so a member who may not rename is told so already.
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    // The organization is passed on even when empty, and update_label tells the two scopes apart.
    // The lambda holds `content` and `args` by reference, so it must not be kept beyond this
    // handler.
    return core::labels::update_label(session, session.dek, args.org, args.id, content.title, apply,
                                      core::labels::OrgLabelPreview::after_catalogue_read);
  });
}

ExitResult run_label_rm(const GlobalArgs& globals, const LabelIdArgs& args) {
  if (args.project) return std::unexpected(refused(k_rm_projection_refused));
  // The question names the id as typed: no session is open yet at this point, so the label's name
  // is not at hand.
  TRY_ASSIGN(const WriteGate gate, destructive_gate(globals, fmt::format("Delete label {}?", args.id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    // Deleting goes by id and, unlike rename and merge, hands over no data key.
    return core::labels::delete_label(session, args.org, args.id, apply);
  });
}

ExitResult run_label_merge(const GlobalArgs& globals, const LabelMergeArgs& args) {
  // Refused ahead of the prompt, so nobody is asked to confirm a merge that cannot take place.
  if (args.org || args.project) return std::unexpected(refused(k_org_merge_refused));
  TRY_ASSIGN(const WriteGate gate,
             destructive_gate(globals, fmt::format("Merge label {} into {}? The source label is deleted.",
                                                           args.source_id, args.target_id)));
  return gated_write(globals, gate, [&](session::Session& session, bool apply) {
    // Source comes first and target second, in the same order as the question above. Keep the two
    // in step, or the user would confirm the deletion of one label and lose the other.
    return core::labels::merge_label(session, session.dek, args.source_id, args.target_id, std::nullopt, apply);
  });
}

}  // namespace korvella::cli
