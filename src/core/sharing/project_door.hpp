#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// A task of a shared project has a key of its own, and the project's members
// reach it through a wrap of that key under the project's key: the project's
// door to the task. The door opens one epoch of the task's key, so when the
// task's key advances (a direct share of it is revoked), the new key needs a
// wrap of its own, or everyone who reaches the task only through the project
// loses it.
namespace korvella::core::sharing {

struct ProjectDoor {
  std::string project_id;
  // The newest key of the project held here, under which a new task key is
  // wrapped. None where this account cannot wrap under it: only the project's
  // owner stores wraps under a project's key.
  std::optional<KeyAtEpoch> project_key;
};

// What a question and a result say of the door: the project, and the epoch of
// its key the new task key goes under, none when the door is lost.
struct ProjectDoorFate {
  std::string project_id;
  std::optional<std::uint8_t> project_epoch;
};
ProjectDoorFate fate_of(const ProjectDoor& door);

// {"projectId", "kept", and "projectKeyEpoch" when kept, else "note"}.
nlohmann::json project_door_json(const ProjectDoorFate& fate);

// The door of the task, whose resource id is its own id: there when the task
// lives in a shared project and one of the project's wraps of the task's key
// opens under the project's key held here. A read that fails is returned.
[[nodiscard]] Result<std::optional<ProjectDoor>> find_project_door(session::Session& session,
                                                                   const records::Task& task);

// The door a stopped revocation noted it owes: the project's newest key held
// here. Refused when none is.
[[nodiscard]] Result<ProjectDoor> noted_project_door(session::Session& session, std::string_view project_id);

// Stores the wrap of `task_key` under the door's project key. Storing it
// again replaces it, so a run that lost the answer may simply send it again.
[[nodiscard]] Result<void> wrap_through_door(session::Session& session, std::string_view task_id,
                                             const ProjectDoor& door, const KeyAtEpoch& task_key);

}  // namespace korvella::core::sharing
