/*
 * Prepares and writes the organization's copy of a project key that is about to advance. Planning
 * walks from the project's listed doors to its organization and then to the organization key this
 * account can open, and ends with no door as soon as one of these is missing. With the key in hand
 * it seals the new project key and carries the labels over, filling the advance request on the
 * way. Staging is a separate call that takes the planned door and the same new epoch.
 */
#include "core/sharing/org_project_door.hpp"

#include <algorithm>

#include "base/try.hpp"
#include "core/sharing/label_projections.hpp"
#include "core/sharing/org_key_seals.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/sealed_box.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

Result<std::optional<StagedOrgDoor>> plan_org_project_door(session::Session& session,
                                                           const crypto::ResourceKeyring& ring,
                                                           std::string_view resource_kind,
                                                           std::string_view resource_id, ByteView new_key,
                                                           std::uint8_t new_epoch,
                                                           endpoints::AdvanceEpochRequest& body) {
  // The ring must hold a key, since its last entry is read below without another check.
  if (resource_kind != "project" || ring.empty()) return std::nullopt;
  session::TokenSessionOf tokens(session);
  // Only an organization project has a door; asked first, so that a personal
  // project costs this one read.
  TRY_ASSIGN(const auto doors, endpoints::list_org_resource_keys(tokens, resource_id));
  if (doors.keys.empty()) return std::nullopt;
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  const auto project = std::ranges::find(projects, resource_id, &records::Project::id);
  if (project == projects.end() || !project->org_id) return std::nullopt;
  TRY_ASSIGN(const auto org, find_listed_organization(session, *project->org_id));
  if (!org) return std::nullopt;  // not listed: no key held
  TRY_ASSIGN(const auto held, held_admin_seal_key(session, *org));
  if (!held) return std::nullopt;
  // The conversion below takes a span of exactly 32 bytes, so a key of another length has to be
  // stopped here.
  if (held->size() != 32) {
    return std::unexpected(
        CliError::refused("the held organization key cannot stage the future project door"));
  }
  const auto org_public = crypto::x25519_public_key(std::span<const std::uint8_t, 32>(held->data(), 32));
  TRY_ASSIGN(std::string sealed, crypto::seal_rk_to_org(new_key, org_public));
  TRY_ASSIGN(const auto labels, endpoints::list_project_labels(tokens, resource_id));
  // The last entry of the ring gives the epoch the labels are carried from: with keys for epochs 1
  // to 3, that is 3, and `new_epoch` would be 4.
  TRY_ASSIGN(body.label_projections, reseal_label_projections(labels, ring, org->id, resource_id,
                                                              ring.rbegin()->first, new_key, new_epoch));
  // The request and the returned door carry the same sealed text, so the copy is made before the
  // move. It is set after the last read, so a failed read leaves no door named in the request.
  body.org_sealed_rk = sealed;
  return StagedOrgDoor{std::string(resource_id), std::move(sealed)};
}

Result<void> stage_org_project_door(session::Session& session, const StagedOrgDoor& door,
                                    std::uint8_t new_epoch) {
  session::TokenSessionOf tokens(session);
  // One pair is sent, the new epoch with its sealed key; doors to earlier epochs are not part of
  // this write.
  return endpoints::put_org_resource_keys(tokens, door.project_id, {{{new_epoch, door.sealed_rk}}});
}

}  // namespace korvella::core::sharing
