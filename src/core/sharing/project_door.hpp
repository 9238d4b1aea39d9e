#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// A task of a shared project has a key of its own, and the project's members
// reach it through a wrap of that key under the project's key: the project's
// door to the task. The door opens one epoch of the task's key, so when the
// task's key advances (a direct share of it is revoked), the new key needs a
// wrap of its own, or everyone who reaches the task only through the project
// loses it.
//
// Which project that is, is read from the service's answers (the task's
// record, its rekey route, the projects' wraps), and the new key gives the
// members of that project the task: so the door goes only where a wrap that
// opens here holds the task's newest key and the route names the same
// project, and answers that disagree or that hide the door stop the write.
namespace korvella::core::sharing {

struct ProjectDoor {
  std::string project_id;
  // Opened here, for the question and the result to show beside the id; none
  // when it does not open.
  std::optional<SecretString> project_name;
  // The newest key of the project held here, under which a new task key is
  // wrapped. None where this account cannot wrap under it: only the project's
  // owner stores wraps under a project's key.
  std::optional<KeyAtEpoch> project_key;
  // The task's newest key is under no project while its project's wraps hold
  // an older key of it: an earlier revocation (or an earlier version that
  // finished one) left the door behind, from epoch `lost_from` of the task's
  // key on. Wrapping those epochs under the project's key gives it back.
  bool lost_earlier = false;
  std::uint8_t lost_from = 0;
};

// What a question and a result say of the door: the project, and the epoch of
// its key the new task key goes under, none when the door is lost.
struct ProjectDoorFate {
  std::string project_id;
  std::optional<SecretString> project_name;
  std::optional<std::uint8_t> project_epoch;
  bool restores = false;  // a door an earlier revocation lost, given back
};
ProjectDoorFate fate_of(const ProjectDoor& door);

// "{name} ({id})", or the id alone when the name does not open.
std::string project_label(std::string_view project_id, const std::optional<SecretString>& name);

// {"projectId", "projectName" (null when it does not open), "kept", and
// "projectKeyEpoch" when kept (with "restored" for a door given back), else
// "note"}.
nlohmann::json project_door_json(const ProjectDoorFate& fate);

// The door of the task, whose resource id is its own id and whose key is to
// advance from the newest epoch of `task_ring`. Looked for under the project
// the task's record names and the one its rekey route names as the authority
// over that key:
// - a wrap that opens here to the task's newest key is the door, kept only
//   when the route names that project (else refused, naming both);
// - a route that names a project whose wraps hold no such wrap, or a project
//   whose owner copy is missing though its key opens here from this
//   account's own copies, is a read that hides the door (refused: running the
//   same command again is safe);
// - with no project named by the route, a wrap of an older key of the task
//   under the record's project that opens here is a door lost earlier;
// - otherwise there is none.
// A read that fails is returned.
[[nodiscard]] Result<std::optional<ProjectDoor>> find_project_door(session::Session& session,
                                                                   const records::Task& task,
                                                                   const ResourceKeyring& task_ring);

// The door a stopped revocation noted it owes: the project's newest key held
// here. Refused when none is.
[[nodiscard]] Result<ProjectDoor> noted_project_door(session::Session& session, std::string_view project_id);

// Stores the wrap of `task_key` under the door's project key. Storing it
// again replaces it, so a run that lost the answer may simply send it again.
[[nodiscard]] Result<void> wrap_through_door(session::Session& session, std::string_view task_id,
                                             const ProjectDoor& door, const KeyAtEpoch& task_key);

// Gives back a door lost earlier, before the task's key advances past it:
// every epoch of the task's key from `lost_from` on is wrapped under the
// project's newest key, so that the project's members open what was written
// on the task while it was lost, and the door is where the route will name
// it. A wrap that does not go through is refused as nothing else written.
[[nodiscard]] Result<void> give_back_door(session::Session& session, std::string_view task_id,
                                          const ProjectDoor& door, const ResourceKeyring& task_ring);

// How a door lost earlier comes back: moving the task out of the project and
// into it again, which wraps its key under the project's key once more.
std::string lost_door_way_back(std::string_view task_id, std::string_view project_id);

// The refusal of a write that would advance the task's key past a lost door
// without asking whether the new key goes under the project's key:
// `task_epoch` is the task's newest epoch, the one under no project.
CliError lost_door_refusal(std::string_view task_id, std::uint8_t task_epoch, const ProjectDoorFate& fate);

// Where the task lost its door earlier, says so once (the command's warnings,
// trust/key_warnings.hpp) with the way to give it back: a share of the task
// seals its keys all the same. Fails as `find_project_door` does.
[[nodiscard]] Result<void> warn_of_lost_door(session::Session& session, const records::Task& task,
                                             const ResourceKeyring& task_ring);

}  // namespace korvella::core::sharing
