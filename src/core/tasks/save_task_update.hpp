#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/tasks/task_update.hpp"
#include "core/view/view_keys.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// Writes an update to a task whose content is sealed under a resource key.
// Such a task is never rewritten whole: a section or unshared-project move, a
// re-seal of the content under the task's write key (guarded by the content
// version and key epoch seen), a metadata write and a label replacement each
// go to their own endpoint, only when asked for, in that order; the task is
// then read again. A parent change goes to the re-parent as a whole.
// Without `apply` nothing is written and the preview names the write that
// would carry each change (and whether the task would first get a leaf key).
[[nodiscard]] Result<OpOutcome> save_task_update(session::Session& session, ByteView dek,
                                                 const records::Task& task, std::string_view resource_id,
                                                 const TaskUpdate& update, bool apply);

// The same save up to its last write, for a caller that words the read back
// itself: an outcome that ends the save there (the preview, or a re-parent's
// whole outcome), or, once every write is on the service, the keys its read
// back falls back on.
using SaveWrites = std::variant<OpOutcome, view::ViewKeys>;
[[nodiscard]] Result<SaveWrites> write_task_update(session::Session& session, ByteView dek,
                                                   const records::Task& task, std::string_view resource_id,
                                                   const TaskUpdate& update, bool apply);

// The move an update asks for: another project, or another section (a task
// without a section differs from every section given). A project given
// without a section leaves the task's section behind.
std::optional<endpoints::MoveTaskRequest> task_move_request(std::string_view project_id,
                                                            const std::optional<std::string>& section_id,
                                                            const std::optional<std::string>& new_project_id,
                                                            const std::optional<std::string>& new_section_id,
                                                            const std::optional<std::string>& new_state_id);

}  // namespace korvella::core::tasks
