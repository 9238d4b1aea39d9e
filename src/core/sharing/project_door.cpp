#include "core/sharing/project_door.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "base/try.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/project_names.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/trust/key_warnings.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/tasks.hpp"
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

// What one project's wraps show of the task's key, as far as they open here.
struct WrapsOfTask {
  ResourceKeyring project_ring;  // empty: no key of the project is held here, and nothing can be told
  // The newest epoch of the task's own key that a wrap opens to, if any.
  std::optional<std::uint8_t> newest_wrapped;
  bool holds(std::uint8_t epoch) const { return newest_wrapped == epoch; }
};

// Only a wrap that opens here, bound to the task and the project, to the very
// key the task has at that epoch, counts: the listing alone is the service's
// word, and it could replay a wrap the task left behind in another project.
Result<WrapsOfTask> wraps_of_task(session::Session& session, std::string_view project_id,
                                  std::string_view task_id, const ResourceKeyring& task_ring) {
  WrapsOfTask found;
  TRY_ASSIGN(found.project_ring, project_ring(session, project_id));
  if (found.project_ring.empty()) return found;
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto wraps, endpoints::list_resource_key_wraps(tokens, project_id));
  for (const auto& [epoch, key] :
       open_child_wraps(wraps.wraps, found.project_ring, task_id, project_id).ring) {
    const SecretBytes* own = key_at(task_ring, epoch);
    if (own != nullptr && std::ranges::equal(*own, key)) found.newest_wrapped = epoch;
  }
  return found;
}

CliError door_hidden(std::string_view task_id, std::string_view why) {
  return CliError::refused(
      fmt::format("a read hid the door of task {} under its project's key ({}): that is a failed read, not a "
                  "task without a door, and running the same command again is safe",
                  task_id, why));
}

CliError door_disputed(std::string_view task_id, std::uint8_t epoch, std::string_view holder,
                       std::string_view named_by_route) {
  return CliError::refused(
      fmt::format("the door of task {} is disputed: a wrap of its newest key (epoch {}) under the key of "
                  "{} opens here, but its rekey route names {} as the authority over that key",
                  task_id, epoch, holder, named_by_route));
}

// The project the task's rekey route names as the authority over its key (the
// project whose key wraps it), and the epoch of the task's key it speaks of;
// no project where the route names none.
struct RouteClaim {
  std::optional<std::string> authority;
  std::int32_t key_epoch = 0;
};

Result<RouteClaim> route_claim(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::TaskRekeyRoute route, endpoints::get_task_rekey_route(tokens, task_id));
  RouteClaim claim{std::nullopt, route.key_epoch};
  const std::string& authority = route.authority_resource_id;
  if (!route.invalid && !route.is_private && !route.uses_project_key_directly &&
      route.canonical_resource_id == task_id && authority != task_id && names_resource(authority))
    claim.authority = authority;
  return claim;
}

Result<std::optional<SecretString>> project_name_of(session::Session& session, std::string_view project_id,
                                                    const ResourceKeyring& ring) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  const auto project = std::ranges::find(projects, project_id, &records::Project::id);
  if (project == projects.end()) return std::optional<SecretString>();
  return open_project_name(*project, session.dek, ring);
}

// The project's newest key held here, to wrap the task's new key under as
// the project's owner; none where this account is not its owner. Only the
// owner is served the owner's copies, so one that opens here under the data
// key while the current owner copy is answered missing is a read that hides
// the door, not another's project.
Result<std::optional<KeyAtEpoch>> key_to_wrap_under(session::Session& session, std::string_view task_id,
                                                    std::string_view project_label_text,
                                                    std::string_view project_id,
                                                    const ResourceKeyring& ring) {
  session::TokenSessionOf tokens(session);
  const std::string_view kind = records::resource_kind_text(records::ResourceKind::Project);
  TRY_ASSIGN(const auto owner_copy, endpoints::get_resource_key(tokens, project_id, kind));
  if (owner_copy) return current_key(ring);
  TRY_ASSIGN(const auto own, endpoints::list_resource_key_epochs(tokens, project_id, kind));
  const bool opens = std::ranges::any_of(own.epochs, [&](const auto& epoch) {
    return open_owner_key(epoch.wrapped_rk_dek, session.dek).has_value();
  });
  if (opens) {
    return std::unexpected(door_hidden(
        task_id, fmt::format("the key of project {} opens here from this account's own copies, but its owner "
                             "copy was answered as missing",
                             project_label_text)));
  }
  return std::optional<KeyAtEpoch>();
}

Result<ProjectDoor> door_under(session::Session& session, std::string_view task_id,
                               std::string_view project_id, const ResourceKeyring& ring, bool lost_earlier) {
  ProjectDoor door{std::string(project_id), std::nullopt, std::nullopt, lost_earlier, 0};
  TRY_ASSIGN(door.project_name, project_name_of(session, project_id, ring));
  TRY_ASSIGN(
      door.project_key,
      key_to_wrap_under(session, task_id, project_label(project_id, door.project_name), project_id, ring));
  return door;
}

}  // namespace

ProjectDoorFate fate_of(const ProjectDoor& door) {
  ProjectDoorFate fate{door.project_id, door.project_name, std::nullopt, false};
  if (door.project_key) {
    fate.project_epoch = door.project_key->epoch;
    fate.restores = door.lost_earlier;
  }
  return fate;
}

std::string project_label(std::string_view project_id, const std::optional<SecretString>& name) {
  if (!name || name->empty()) return std::string(project_id);
  return fmt::format("{} ({})", name->view(), project_id);
}

nlohmann::json project_door_json(const ProjectDoorFate& fate) {
  nlohmann::json door = {{"projectId", fate.project_id}, {"kept", fate.project_epoch.has_value()}};
  door["projectName"] = fate.project_name ? nlohmann::json(fate.project_name->view()) : nlohmann::json();
  if (fate.project_epoch)
    door["projectKeyEpoch"] = *fate.project_epoch;
  else
    door["note"] = k_lost_note;
  if (fate.restores) door["restored"] = true;
  return door;
}

Result<std::optional<ProjectDoor>> find_project_door(session::Session& session, const records::Task& task,
                                                     const ResourceKeyring& task_ring) {
  using None = std::optional<ProjectDoor>;
  const auto newest = current_key(task_ring);
  if (!newest) return None();
  std::optional<std::string> recorded;
  if (names_resource(task.project_resource_id) && *task.project_resource_id != task.id)
    recorded = *task.project_resource_id;
  TRY_ASSIGN(const RouteClaim route, route_claim(session, task.id));
  const std::optional<std::string>& authority = route.authority;
  if (!recorded && !authority) return None();

  // Each project named once, the route's first. A project whose key is
  // refused on trust stops the write: the new key would go under a key this
  // device does not vouch for, or the members would be dropped unasked.
  std::vector<std::string> named;
  if (authority) named.push_back(*authority);
  if (recorded && recorded != authority) named.push_back(*recorded);
  std::map<std::string, WrapsOfTask, std::less<>> found;
  for (const auto& id : named) {
    TRY_ASSIGN(found[id], wraps_of_task(session, id, task.id, task_ring));
  }
  const auto label = [&](const std::string& id) -> Result<std::string> {
    TRY_ASSIGN(const auto name, project_name_of(session, id, found[id].project_ring));
    return "project " + project_label(id, name);
  };
  for (const auto& id : named) {
    if (!found[id].holds(newest->epoch) || id == authority) continue;
    TRY_ASSIGN(const std::string holder, label(id));
    std::string named_by_route = "no project";
    if (authority) {
      TRY_ASSIGN(named_by_route, label(*authority));
    }
    return std::unexpected(door_disputed(task.id, newest->epoch, holder, named_by_route));
  }
  if (!authority) {
    // No project holds the authority by the route: a door the task's own
    // project held at an older epoch was lost on the way.
    const WrapsOfTask& under = found[*recorded];
    if (!under.newest_wrapped) return None();
    TRY_ASSIGN(auto door, door_under(session, task.id, *recorded, under.project_ring, true));
    door.lost_from = static_cast<std::uint8_t>(*under.newest_wrapped + 1);
    return std::optional(std::move(door));
  }
  const WrapsOfTask& under = found[*authority];
  if (under.holds(newest->epoch) && route.key_epoch == newest->epoch) {
    TRY_ASSIGN(auto door, door_under(session, task.id, *authority, under.project_ring, false));
    return std::optional(std::move(door));
  }
  // No key of the project is held here: this account can neither tell the
  // door nor wrap under it.
  if (under.project_ring.empty()) return None();
  TRY_ASSIGN(const std::string holder, label(*authority));
  if (route.key_epoch != newest->epoch) {
    return std::unexpected(door_hidden(
        task.id,
        fmt::format("its rekey route names {} as the authority over its key at epoch {}, but the task's "
                    "newest key here is at epoch {}",
                    holder, route.key_epoch, newest->epoch)));
  }
  return std::unexpected(door_hidden(
      task.id, fmt::format("its rekey route names {} as the authority over its key at epoch {}, but that "
                           "project's wraps hold no wrap of that key that opens here",
                           holder, newest->epoch)));
}

Result<ProjectDoor> noted_project_door(session::Session& session, std::string_view project_id) {
  TRY_ASSIGN(const ResourceKeyring ring, project_ring(session, project_id));
  auto key = current_key(ring);
  if (!key) {
    return std::unexpected(CliError::refused(fmt::format(
        "no key of project {} is recoverable on this device to wrap the task's new key under", project_id)));
  }
  TRY_ASSIGN(auto name, project_name_of(session, project_id, ring));
  return ProjectDoor{std::string(project_id), std::move(name), std::move(key), false, 0};
}

namespace {

Result<void> put_wraps(session::Session& session, std::string_view task_id, const ProjectDoor& door,
                       std::span<const KeyAtEpoch> task_keys) {
  const KeyAtEpoch& parent = door.project_key.value();
  endpoints::PutResourceWrapsRequest body;
  for (const auto& task_key : task_keys) {
    TRY_ASSIGN(std::string wrapped, crypto::wrap_key_v2(task_key.key, parent.key, task_id, door.project_id,
                                                        parent.epoch, task_key.epoch));
    body.items.push_back({std::string(task_id), std::move(wrapped), parent.epoch, task_key.epoch});
  }
  session::TokenSessionOf tokens(session);
  return endpoints::put_resource_wraps(tokens, door.project_id, body);
}

}  // namespace

Result<void> wrap_through_door(session::Session& session, std::string_view task_id, const ProjectDoor& door,
                               const KeyAtEpoch& task_key) {
  return put_wraps(session, task_id, door, std::span(&task_key, 1));
}

Result<void> give_back_door(session::Session& session, std::string_view task_id, const ProjectDoor& door,
                            const ResourceKeyring& task_ring) {
  std::vector<KeyAtEpoch> lost;
  for (const auto& [epoch, key] : task_ring)
    if (epoch >= door.lost_from) lost.push_back({key, epoch});
  auto given = put_wraps(session, task_id, door, lost);
  if (given) return {};
  const std::string project = project_label(door.project_id, door.project_name);
  if (given.error().is_unanswered_write()) {
    return std::unexpected(CliError::refused(
        fmt::format("the wraps that give back the door of task {} under the key of project {} were sent, but "
                    "their answer never came ({}): they may be stored, and nothing else was written; running "
                    "the same command again is safe",
                    task_id, project, given.error().display())));
  }
  return std::unexpected(CliError::refused(
      fmt::format("giving back the door of task {} under the key of project {} failed ({}): "
                  "nothing else was written, and running the same command again is safe",
                  task_id, project, given.error().display())));
}

std::string lost_door_way_back(std::string_view task_id, std::string_view project_id) {
  // The task holds a direct grant wherever this is said (the one revoked, or
  // the share just made), and a move into an organization project, which
  // cannot carry one, is refused.
  return fmt::format(
      "`korvella task set {} --project OTHER` (any other project of yours outside an organization), then "
      "`korvella task set {} --project {}`",
      task_id, task_id, project_id);
}

namespace {

std::string door_lost_earlier(std::string_view task_id, std::uint8_t task_epoch, std::string_view project_id,
                              const std::optional<SecretString>& project_name) {
  return fmt::format(
      "task {} lost its door under the key of project {} at an earlier revocation: its key of epoch {} is "
      "wrapped under no project, so the project's members cannot open what was written on it since",
      task_id, project_label(project_id, project_name), task_epoch);
}

}  // namespace

CliError lost_door_refusal(std::string_view task_id, std::uint8_t task_epoch, const ProjectDoorFate& fate) {
  return CliError::refused(fmt::format(
      "{}. To give it back: {}; or run this revocation at a terminal, where answering y also puts the task's "
      "new key under the project's key",
      door_lost_earlier(task_id, task_epoch, fate.project_id, fate.project_name),
      lost_door_way_back(task_id, fate.project_id)));
}

Result<void> warn_of_lost_door(session::Session& session, const records::Task& task,
                               const ResourceKeyring& task_ring) {
  // A door lost earlier is one the task's own project held: without one,
  // there is none to look for.
  if (!names_resource(task.project_resource_id) || *task.project_resource_id == task.id) return {};
  TRY_ASSIGN(const auto door, find_project_door(session, task, task_ring));
  if (!door || !door->lost_earlier) return {};
  trust::TrustState trust(session);
  trust::warn_once(trust, fmt::format("{}; {} gives it back",
                                      door_lost_earlier(task.id, task_ring.rbegin()->first, door->project_id,
                                                        door->project_name),
                                      lost_door_way_back(task.id, door->project_id)));
  return {};
}

}  // namespace korvella::core::sharing
