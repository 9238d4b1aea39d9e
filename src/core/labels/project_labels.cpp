/*
 * Lists the label copies of one organization project. list_project_labels finds the project in the
 * account's listing, loads its keyring, takes the highest epoch held and hands each label to
 * project_label_view, which turns it into JSON or drops it. The project lookup has to come first,
 * because the resource id that selects the keyring is read from the project found.
 */
#include "core/labels/project_labels.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/sharing/keyrings.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/json_values.hpp"
#include "core/view/view_markers.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::labels {

std::optional<nlohmann::json> project_label_view(const records::ProjectLabel& label,
                                                 const crypto::ResourceKeyring& ring, std::uint8_t listing_epoch,
                                                 std::string_view org_id, std::string_view project_id) {
  // A label at another epoch is left out even if the ring still holds its key: with listing epoch
  // 3, one at epoch 2 gives nothing.
  if (label.key_epoch != listing_epoch) return std::nullopt;
  // A failure to open does not drop the label: name and color become null, and the marker is
  // worked out from content being there but not opened.
  const auto content = sharing::open_label_projection(label, ring, org_id, project_id);
  return nlohmann::json{
      {"id", label.id},
      {"orgId", org_id},
      {"projectId", label.project_id},
      {"scope", "project"},
      {"name", content ? view::secret_text(content->name) : nlohmann::json(nullptr)},
      {"color", content ? view::text_or_null(content->color) : nlohmann::json(nullptr)},
      {"keyEpoch", label.key_epoch},
      {view::k_undecryptable_marker,
       view::unopened_name_marker(label.encrypted_content.has_value(), content.has_value())},
  };
}

Result<nlohmann::json> list_project_labels(session::Session& session, ByteView dek, std::string_view org_id,
                                           std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  // A project without an org_id cannot match, and one of another organization gets the same
  // refusal as an id that is not listed.
  const auto project = std::ranges::find_if(
      projects, [&](const auto& p) { return p.id == project_id && p.org_id && *p.org_id == org_id; });
  if (project == projects.end())
    return std::unexpected(CliError::refused("the project does not belong to that organization"));
  if (!project->resource_id)
    return std::unexpected(CliError::refused("the organization project has no project resource key"));
  // No organization key is opened: the project key alone reads projections.
  TRY_ASSIGN(const auto ring, sharing::load_resource_keyring(session, dek, std::nullopt,
                                                             records::ResourceKind::Project, *project->resource_id));
  if (ring.empty()) return std::unexpected(CliError::refused("the current project key is unavailable"));
  // The ring is ordered by epoch, so its last entry has the highest one; the empty check above
  // must stay ahead of this dereference.
  const std::uint8_t epoch = ring.rbegin()->first;
  TRY_ASSIGN(const auto labels, endpoints::list_project_labels(tokens, project_id));
  auto views = nlohmann::json::array();
  for (const auto& label : labels)
    if (auto view = project_label_view(label, ring, epoch, org_id, project_id)) views.push_back(std::move(*view));
  return views;
}

}  // namespace korvella::core::labels
