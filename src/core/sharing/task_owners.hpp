#pragma once

#include <optional>
#include <span>

#include "base/cli_error.hpp"
#include "core/sharing/task_subtree.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// Whose a task of a shared project is, as far as giving it a key goes: only a
// task's owner gives it a key of its own, and a task another member wrote in
// the project is theirs. A member's task sealed under the project's key has
// no key of its own; one with a key of its own has no copy of it under this
// account's data key. Either is read through the project's key.
namespace korvella::core::sharing {

// Whether this account owns the task, by the service's project-leaf plan of
// it; none when the service gives no plan for it (its answer of absent or of
// a task it plans no leaf for), which leaves ownership unknown. A request that
// fails otherwise is returned.
[[nodiscard]] Result<std::optional<bool>> owns_task(session::Session& session, std::string_view task_id);

// A top-level task sealed under its project's key that the service says is
// another member's: a project share leaves it there, with no key made and no
// wrap written, and the project's members read it through the project's key.
[[nodiscard]] Result<bool> stays_under_project_key(session::Session& session, const records::Task& task);

// Before a direct share gives a task whose key it could not recover a key of
// its own: refused, saying why, when that key is not this account's to give
// or to find. A member's task under the project's key (the member's, with no
// key of its own); a task already under a key of its own of which the owner's
// door holds no copy (another member's; or, the account's own, a task one of
// its agents added without the account's key: moved out and back, it gets
// one); a copy that does not open here. Otherwise the share goes on.
[[nodiscard]] Result<void> refuse_task_key_not_ours(session::Session& session, const records::Task& task,
                                                    std::span<const SubtreeRow> rows);

}  // namespace korvella::core::sharing
