#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/org/org_commands.hpp"
#include "cli/confirmation_gate.hpp"
#include "cli/content_input.hpp"
#include "cli/global_args.hpp"
#include "cli/key_recipient_question.hpp"
#include "cli/outcome_printer.hpp"
#include "cli/session_access.hpp"
#include "cli/write_gate.hpp"
#include "core/organizations/create_organization.hpp"
#include "core/organizations/late_grants.hpp"
#include "core/organizations/org_billing.hpp"
#include "core/organizations/org_members.hpp"
#include "core/organizations/org_reads.hpp"
#include "core/organizations/org_removal.hpp"
#include "core/organizations/org_settings.hpp"
#include "core/organizations/project_rekey_rows.hpp"
#include "core/organizations/rotate_org_key.hpp"
#include "core/view/listing_printer.hpp"
#include "core/view/organization_views.hpp"

// The organization itself: founding, reading, renaming, its avatar, its plan,
// leaving and deleting it, and replacing its key.

namespace korvella::cli {
namespace {

constexpr std::string_view k_recovery_notice =
    "\n"
    "korvella: ORGANIZATION RECOVERY PHRASE \u2014 write these 12 words down now. They are the only\n"
    "way to recover this organization's content if every admin loses their vault. Korvella has no\n"
    "copy: nobody, including the operator, can reissue them.\n";

// Written the moment the service holds the new key, before the re-keying and
// the purge: a rotation stopped there must not leave the organization without
// a phrase that opens its current key. The outcome and the phrase still follow
// at the end, as for every command that makes one.
constexpr std::string_view k_early_phrase_notice =
    "\n"
    "korvella: the service now holds the new organization key, and the rotation is still running\n"
    "(projects are re-keyed next, then the old key is purged). Its NEW recovery phrase, shown now in\n"
    "case this command stops before the end:\n";

void print_early_phrase(std::string_view phrase) {
  std::cout.flush();
  std::cerr << k_early_phrase_notice << phrase << '\n' << std::flush;
}

// The outcome, then the phrase: with --json inside the applied object as
// "recoveryPhrase"; otherwise after the notice, alone on the last line of
// standard output, so a script reading stdout gets the JSON and then the words.
std::uint8_t print_outcome_with_recovery_phrase(const GlobalArgs& globals, core::OpOutcome outcome,
                                                std::string_view phrase) {
  if (phrase.empty()) return print_op_outcome(globals.json, std::move(outcome));
  if (globals.json) {
    if (outcome.kind() == core::OpOutcome::Kind::Applied && outcome.value().is_object()) {
      nlohmann::json value = outcome.value();
      value["recoveryPhrase"] = phrase;
      outcome = core::OpOutcome::applied(std::move(value));
    }
    return print_op_outcome(true, std::move(outcome));
  }
  const std::uint8_t code = print_op_outcome(false, std::move(outcome));
  std::cout.flush();
  std::cerr << k_recovery_notice << std::flush;
  std::cout << phrase << '\n' << std::flush;
  return code;
}

}  // namespace

ExitResult run_org_list(const GlobalArgs& globals) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const std::vector<nlohmann::json> views, core::organizations::list_organizations(opened.session));
  // A name this account cannot open is normal for a plain member: not an
  // incomplete listing.
  (void)core::view::print_list({globals.json, globals.quiet}, "organization(s)", views,
                               &core::view::organization_line);
  return 0;
}

ExitResult run_org_get(const GlobalArgs& globals, const OrgIdArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(nlohmann::json view, core::organizations::get_organization(opened.session, args.id));
  return print_op_outcome(globals.json, core::OpOutcome::applied(std::move(view)));
}

ExitResult run_org_add(const GlobalArgs& globals, const OrgAddArgs& args) {
  TRY_ASSIGN(const SecretString name, read_content_field(globals.content_file, "org add", "organization name"));
  if (globals.dry_run) {
    return print_op_outcome(globals.json,
                            core::OpOutcome::dry_run("create_org", {{"name", name.view()},
                                                                    {"color", args.color ? nlohmann::json(*args.color)
                                                                                         : nlohmann::json(nullptr)},
                                                                    {"glyph", args.glyph ? nlohmann::json(*args.glyph)
                                                                                         : nlohmann::json(nullptr)}}));
  }
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(core::organizations::CreatedOrganization created,
             core::organizations::create_organization(opened.session, name.view(), args.color, args.glyph));
  return print_outcome_with_recovery_phrase(globals, core::OpOutcome::applied(std::move(created.view)),
                                            created.recovery_phrase.view());
}

ExitResult run_org_rename(const GlobalArgs& globals, const OrgIdArgs& args) {
  TRY_ASSIGN(const SecretString name, read_content_field(globals.content_file, "org rename", "organization name"));
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::rename_organization(session, args.id, name.view(), apply);
  });
}

ExitResult run_org_avatar(const GlobalArgs& globals, const OrgAvatarArgs& args) {
  const std::optional<std::string> color = args.clear ? std::nullopt : args.color;
  const std::optional<std::string> glyph = args.clear ? std::nullopt : args.glyph;
  return gated_write(globals, false, "", [&](session::Session& session, bool apply) {
    return core::organizations::set_org_avatar(session, args.id, color, glyph, apply);
  });
}

ExitResult run_org_rm(const GlobalArgs& globals, const OrgIdArgs& args) {
  return gated_write(globals, true, fmt::format("Delete organization {}? This is permanent.", args.id),
                     [&](session::Session& session, bool apply) {
                       return core::organizations::delete_organization(session, args.id, apply);
                     });
}

ExitResult run_org_leave(const GlobalArgs& globals, const OrgIdArgs& args) {
  return gated_write(globals, true,
                     fmt::format("Leave organization {}? You lose access to its projects.", args.id),
                     [&](session::Session& session, bool apply) {
                       return core::organizations::leave_organization(session, args.id, apply);
                     });
}

ExitResult run_org_directory(const GlobalArgs& globals, const OrgDirectoryArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(const auto members, core::organizations::search_org_directory(opened.session, args.id, args.query));
  std::vector<nlohmann::json> views;
  for (const auto& member : members) views.push_back(core::view::org_member_view(member));
  (void)core::view::print_list({globals.json, globals.quiet}, "match(es)", views, &core::view::org_member_line);
  return 0;
}

ExitResult run_org_plan(const GlobalArgs& globals, const OrgPlanArgs& args) {
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  TRY_ASSIGN(nlohmann::json plan, core::organizations::get_org_plan(opened.session, args.id, args.refresh));
  return print_op_outcome(globals.json, core::OpOutcome::applied(std::move(plan)));
}

ExitResult run_org_rotate_key(const GlobalArgs& globals, const OrgIdArgs& args) {
  const std::string question = fmt::format(
      "Rotate organization {}'s key? Every current admin is re-sealed, anyone else loses access, and a NEW "
      "recovery phrase replaces the old one.",
      args.id);
  // The question names who receives the new keys, read first; run unattended
  // without --yes, the command refuses before anything.
  if (!globals.dry_run) TRY(refuse_unattended(globals.yes));
  TRY_ASSIGN(session::OpenedSession opened, open_session(globals));
  // The organization by its name where the name opens; the id stays beside
  // it, as the command was typed.
  const auto confirm = [&](const core::organizations::RotationQuestion& asked) -> Result<bool> {
    const std::string org = asked.org_name ? fmt::format("{} ({})", *asked.org_name, args.id) : args.id;
    return confirm_key_recipients(globals.yes, fmt::format("the new keys of organization {}", org),
                                  asked.recipients, question);
  };
  const SecretBytes dek(opened.session.dek.begin(), opened.session.dek.end());
  TRY_ASSIGN(auto rotation,
             core::organizations::rotate_org_key(opened.session, dek, args.id, !globals.dry_run,
                                                 &print_early_phrase, confirm));
  if (!rotation) return finish_declined();
  // Projects left to the re-run, shares that lack an epoch, and people who
  // left while keys went to them.
  const nlohmann::json rows = rotation->outcome.value().value("projects", nlohmann::json());
  std::vector<std::string> left;
  if (auto unfinished = core::organizations::unfinished_sweep_text(rows))
    left.push_back(std::move(*unfinished));
  if (auto late = core::organizations::late_grants_text(rows)) left.push_back(std::move(*late));
  if (auto withheld = core::organizations::withheld_grants_text(rows)) left.push_back(std::move(*withheld));
  if (rotation->removed_recipients) left.push_back(rotation->removed_recipients->message());
  const std::uint8_t code = print_outcome_with_recovery_phrase(globals, std::move(rotation->outcome),
                                                               rotation->recovery_phrase.view());
  // The phrase is out; now the failure that kept the old key is an error.
  if (rotation->finalize_error) return std::unexpected(std::move(*rotation->finalize_error));
  if (!left.empty()) return std::unexpected(CliError::refused(fmt::format("{}", fmt::join(left, "; "))));
  return code;
}

}  // namespace korvella::cli
