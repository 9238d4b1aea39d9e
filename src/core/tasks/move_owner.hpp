#pragma once

#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "records/sharing.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// Whose task a move out of a shared project may give a key of its own. A task
// sealed directly under its project's key (as a member's task in an
// organization project is), or one still waiting for its key, gets one from
// the move, and the service lets only a task's owner give a task its key: a
// move of another member's such task is refused here, naming its owner,
// before anything is written, where the service would answer it with a 403
// that names no one.
namespace korvella::core::tasks {

// Refused when the service's plan for the task's key says this account is not
// its owner. A plan the service declines to give (a 4xx answer: a project
// that has no such plan, say) leaves the owner unknown, and the move goes on
// to the service, which decides whose move it is, as before; a read that fails
// otherwise stops the move before its first write. `grants` name the owner's
// e-mail where one of them is a grant to the owner.
[[nodiscard]] Result<void> refuse_anothers_keyless_task(session::Session& session, const records::Task& task,
                                                        std::span<const records::ShareGrant> grants);

}  // namespace korvella::core::tasks
