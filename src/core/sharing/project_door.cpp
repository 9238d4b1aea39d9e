#include "core/sharing/project_door.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/sharing/key_doors.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_lost_note =
    "the project's members reach this task through the project's key, under which only the project's owner "
    "wraps a task's key: they lose the task from its new key on";

Result<ResourceKeyring> project_ring(session::Session& session, std::string_view project_id) {
  return load_resource_keyring(session, session.dek, std::nullopt, records::ResourceKind::Project,
                               project_id);
}

}  // namespace

ProjectDoorFate fate_of(const ProjectDoor& door) {
  ProjectDoorFate fate{door.project_id, std::nullopt};
  if (door.project_key) fate.project_epoch = door.project_key->epoch;
  return fate;
}

nlohmann::json project_door_json(const ProjectDoorFate& fate) {
  nlohmann::json door = {{"projectId", fate.project_id}, {"kept", fate.project_epoch.has_value()}};
  if (fate.project_epoch)
    door["projectKeyEpoch"] = *fate.project_epoch;
  else
    door["note"] = k_lost_note;
  return door;
}

Result<std::optional<ProjectDoor>> find_project_door(session::Session& session, const records::Task& task) {
  using None = std::optional<ProjectDoor>;
  if (!names_resource(task.project_resource_id) || *task.project_resource_id == task.id) return None();
  const std::string& project_id = *task.project_resource_id;
  // A project key refused on trust stops the revocation: the new key would go
  // under a key this device does not vouch for, or the members would be
  // dropped unasked.
  TRY_ASSIGN(const ResourceKeyring ring, project_ring(session, project_id));
  if (ring.empty()) return None();
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto wraps, endpoints::list_resource_key_wraps(tokens, project_id));
  // Only a wrap that opens here, bound to the task and the project, is a door:
  // the listing alone is the service's word.
  if (open_child_wraps(wraps.wraps, ring, task.id, project_id).ring.empty()) return None();
  ProjectDoor door{project_id, std::nullopt};
  TRY_ASSIGN(const auto owner_copy,
             endpoints::get_resource_key(tokens, project_id,
                                         records::resource_kind_text(records::ResourceKind::Project)));
  if (owner_copy) door.project_key = current_key(ring);
  return std::optional(std::move(door));
}

Result<ProjectDoor> noted_project_door(session::Session& session, std::string_view project_id) {
  TRY_ASSIGN(const ResourceKeyring ring, project_ring(session, project_id));
  auto key = current_key(ring);
  if (!key) {
    return std::unexpected(CliError::refused(fmt::format(
        "no key of project {} is recoverable on this device to wrap the task's new key under", project_id)));
  }
  return ProjectDoor{std::string(project_id), std::move(key)};
}

Result<void> wrap_through_door(session::Session& session, std::string_view task_id, const ProjectDoor& door,
                               const KeyAtEpoch& task_key) {
  const KeyAtEpoch& parent = door.project_key.value();
  TRY_ASSIGN(std::string wrapped, crypto::wrap_key_v2(task_key.key, parent.key, task_id, door.project_id,
                                                      parent.epoch, task_key.epoch));
  endpoints::PutResourceWrapsRequest body;
  body.items.push_back({std::string(task_id), std::move(wrapped), parent.epoch, task_key.epoch});
  session::TokenSessionOf tokens(session);
  return endpoints::put_resource_wraps(tokens, door.project_id, body);
}

}  // namespace korvella::core::sharing
