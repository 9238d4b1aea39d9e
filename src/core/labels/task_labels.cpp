/*
 * Works out which label ids a task write sends and which organization labels must be carried into
 * the task's project along with them. label_introductions puts off the organization key as long as
 * it can: it drops repeats, loads the project key, lists what the project already carries, and
 * opens the organization key and catalogue only if something is missing. introduce then re-seals
 * one entry at a time, and set_task_labels sends ids and introductions in a single request. One
 * refused label ends the whole call, so ids are not sent without the introductions they need.
 */
#include "core/labels/task_labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/labels/org_labels.hpp"
#include "core/organizations/org_key.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/organizations.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::labels {
namespace {

std::vector<std::string> without_repeats(std::span<const std::string> ids) {
  std::vector<std::string> out;
  // The views point into the caller's strings, not into out, whose strings may move when the
  // vector grows. The input {b, a, b} gives {b, a}.
  std::set<std::string_view> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

// The catalogue entry opened under the current organization content key and
// sealed again as a projection under the project key at the project's epoch.
Result<endpoints::LabelIntroduction> introduce(const records::OrganizationLabel* entry, std::string_view label_id,
                                               const records::Project& project, ByteView content_key,
                                               std::uint8_t org_epoch, const sharing::KeyAtEpoch& project_key) {
  // A null entry is how the caller reports an id that the catalogue does not hold.
  if (entry == nullptr) {
    return std::unexpected(
        CliError::refused(fmt::format("label {} is not in this organization's label catalogue", label_id)));
  }
  if (!entry->encrypted_content) {
    return std::unexpected(CliError::refused(fmt::format("organization label {} carries no content", label_id)));
  }
  // Only the content key of org_epoch is passed in, so the epochs are compared before opening. An
  // entry at epoch 1 while the organization is at 2 gets a refusal the user can act on instead of
  // a failure to open.
  if (entry->org_key_epoch != org_epoch) {
    // The run of blanks is part of the fixed text.
    return std::unexpected(CliError::refused(fmt::format(
        "organization label {} is sealed under an older organization key; open it                  in the web "
        "app once so it is re-sealed, then retry",
        label_id)));
  }
  // project.org_id is dereferenced without a check because label_introductions returns early for a
  // project that has none.
  TRY_ASSIGN(const auto content, records::open_named_content_at_epoch(
                                     *entry->encrypted_content, content_key,
                                     records::org_label_binding(*project.org_id, label_id), org_epoch));
  TRY_ASSIGN(std::string projection,
             records::seal_org_label_projection(content, project_key.key, *project.org_id, project.id, label_id,
                                                project_key.epoch));
  // The epoch sent must be the one the projection was sealed at, so both come from project_key.
  // The last field is the sealed catalogue content just as it was read.
  return endpoints::LabelIntroduction{std::string(label_id), project_key.epoch, std::move(projection),
                                      *entry->encrypted_content};
}

}  // namespace

Result<LabelChoice> label_introductions(session::Session& session, ByteView dek, const records::Project& project,
                                        std::span<const std::string> label_ids) {
  LabelChoice choice{without_repeats(label_ids), {}};
  // A personal project still gets its ids without repeats and skips only the introductions. An
  // empty list returns before any key is loaded, so clearing a task's labels does not depend on
  // holding the project key.
  if (!project.org_id || choice.label_ids.empty()) return choice;
  if (!project.resource_id) {
    return std::unexpected(
        CliError::refused(fmt::format("organization project {} has no project resource key", project.id)));
  }
  TRY_ASSIGN(const auto ring, sharing::load_resource_keyring(session, dek, std::nullopt,
                                                             records::ResourceKind::Project, *project.resource_id));
  const auto project_key = sharing::current_key(ring);
  if (!project_key) {
    return std::unexpected(CliError::refused(
        fmt::format("the current key for organization project {} is unavailable", project.id)));
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto present, endpoints::list_project_labels(tokens, project.id));
  std::set<std::string_view> at_epoch;
  // A copy at an older epoch counts as missing: with the project at epoch 4, a label carried at
  // epoch 3 is introduced again.
  for (const auto& label : present)
    if (label.key_epoch == project_key->epoch) at_epoch.insert(label.id);
  // These are views into choice.label_ids, so that vector must stay unchanged until the
  // introductions are built.
  std::vector<std::string_view> missing;
  for (const auto& id : choice.label_ids)
    if (!at_epoch.contains(id)) missing.push_back(id);
  if (missing.empty()) return choice;

  // Only now is the organization key needed: the project's own key came first.
  TRY_ASSIGN(const auto keys, open_org_label_key(session, *project.org_id));
  TRY_ASSIGN(const std::uint8_t org_epoch, organizations::check_org_key_epoch(keys.org.current_org_key_epoch));
  // The ring may hold keys of several epochs, but only the current one will do, since introduce
  // refuses entries sealed at any other.
  const auto* content_key = sharing::key_at(keys.content_keys, org_epoch);
  if (content_key == nullptr) return std::unexpected(CryptoError::format("organization content key missing"));
  TRY_ASSIGN(const auto catalogue, endpoints::list_org_labels(tokens, *project.org_id));
  for (const auto id : missing) {
    const auto entry = std::ranges::find_if(catalogue, [&](const auto& label) { return label.id == id; });
    // The first failure returns and discards the introductions gathered so far.
    TRY_ASSIGN(auto introduction, introduce(entry == catalogue.end() ? nullptr : &*entry, id, project,
                                            *content_key, org_epoch, *project_key));
    choice.introductions.push_back(std::move(introduction));
  }
  return choice;
}

Result<void> set_task_labels(session::Session& session, ByteView dek, std::string_view task_id,
                             const records::Project& project, std::span<const std::string> label_ids) {
  // The introductions are sealed for this project, so it must be the one the task belongs to.
  TRY_ASSIGN(auto choice, label_introductions(session, dek, project, label_ids));
  session::TokenSessionOf tokens(session);
  return endpoints::set_task_labels(
      tokens, task_id,
      endpoints::SetTaskLabelsRequest{std::move(choice.label_ids), std::move(choice.introductions)});
}

}  // namespace korvella::core::labels
