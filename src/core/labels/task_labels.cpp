#include "core/labels/task_labels.hpp"

#include <fmt/format.h>

#include <set>

#include "core/sharing/resource_key_recovery.hpp"
#include "endpoints/labels.hpp"
#include "session/token_session.hpp"

namespace korvella::core::labels {
namespace {

std::vector<std::string> without_repeats(std::span<const std::string> ids) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace

Result<LabelChoice> label_introductions(session::Session& session, ByteView dek,
                                        const records::Project& project,
                                        std::span<const std::string> label_ids) {
  LabelChoice choice{without_repeats(label_ids), {}};
  if (!project.org_id || choice.label_ids.empty()) return choice;
  if (!project.resource_id) {
    return std::unexpected(
        CliError::refused(fmt::format("organization project {} has no project resource key", project.id)));
  }
  TRY_ASSIGN(const auto ring,
             sharing::load_resource_keyring(session, dek, std::nullopt, records::ResourceKind::Project,
                                            *project.resource_id));
  if (ring.empty()) {
    return std::unexpected(CliError::refused(
        fmt::format("the current key for organization project {} is unavailable", project.id)));
  }
  const std::int64_t epoch = ring.rbegin()->first;
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto present, endpoints::list_project_labels(tokens, project.id));
  std::set<std::string_view> at_epoch;
  for (const auto& label : present)
    if (label.key_epoch == epoch) at_epoch.insert(label.id);
  for (const auto& id : choice.label_ids) {
    if (at_epoch.contains(id)) continue;
    return std::unexpected(CliError::refused(fmt::format(
        "organization label {} is not available in project {} yet; make it available there from the web app, "
        "then retry",
        id, project.id)));
  }
  return choice;
}

Result<void> set_task_labels(session::Session& session, ByteView dek, std::string_view task_id,
                             const records::Project& project, std::span<const std::string> label_ids) {
  TRY_ASSIGN(auto choice, label_introductions(session, dek, project, label_ids));
  session::TokenSessionOf tokens(session);
  return endpoints::set_task_labels(
      tokens, task_id,
      endpoints::SetTaskLabelsRequest{std::move(choice.label_ids), std::move(choice.introductions)});
}

}  // namespace korvella::core::labels
