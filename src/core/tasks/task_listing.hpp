#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/refresh_and_repeat.hpp"
#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/keyed_read.hpp"
#include "core/tasks/listed_tasks.hpp"
#include "core/view/task_views.hpp"
#include "core/view/view_keys.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// Reading tasks back. Titles, labels and project names are sealed, so the
// service can neither filter nor sort by them: every task of the account is
// read, what opens on this device is opened, and the text filters run here.
// A task whose content does not open is never dropped without a word: it stays
// in the listing with its fields null and named in the view's markers.
namespace korvella::core::tasks {

struct TaskListQuery {
  bool include_closed = false;            // completed and canceled tasks too
  std::optional<std::string> contains{};  // a substring of the title, any case
  std::optional<std::string> project{};   // a project id (any ASCII case) or name (any case)
  std::optional<std::string> section{};   // an exact section id
  std::optional<std::string> label{};     // a label name, any case
  bool sort_by_title = false;
};

struct TaskListing {
  std::vector<nlohmann::json> views;  // in the listing order, or by title
  // A text filter met a task (or a referenced project) it could not read, so
  // the listing may lack tasks that would have matched.
  bool filter_incomplete = false;
};

// The metadata filters (open, project id, section) run on the records before
// any key is recovered or anything is opened; keys are recovered in one batch
// for what remains, and only when something remains.
[[nodiscard]] Result<TaskListing> list_tasks(session::Session& session, ByteView dek,
                                             const TaskListQuery& query);

// The same listing handed over view by view, in order, each view built just
// before it is handed over, so the listing never holds every view at once.
// Nothing is handed over before every read has succeeded: a failing listing
// hands over nothing. Returns the listing's `filter_incomplete`.
using TaskViewSink = std::function<void(nlohmann::json&&)>;
[[nodiscard]] Result<bool> for_each_listed_task(session::Session& session, ByteView dek,
                                                const TaskListQuery& query, const TaskViewSink& each);

// The two halves of that listing. Fetching every task (fetch_listed_tasks)
// needs only the tokens, so a caller can send those requests while the data
// key is still being unwrapped; the rest filters, recovers keys and opens.
using TaskList = ListedTasks;
[[nodiscard]] Result<bool> for_each_fetched_task(session::Session& session, ByteView dek,
                                                 const TaskListQuery& query, TaskList tasks,
                                                 const TaskViewSink& each);
// The same listing handed over as each task's record and what of it opened,
// for a printer that writes them without building a view; the record is
// valid during the call only.
using OpenedTaskSink = std::function<void(const records::Task&, view::OpenedTask&&)>;
[[nodiscard]] Result<bool> for_each_opened_task(session::Session& session, ByteView dek,
                                                const TaskListQuery& query, TaskList tasks,
                                                const OpenedTaskSink& each);
// Both halves at once, handing over what opened.
[[nodiscard]] Result<bool> for_each_listed_opened_task(session::Session& session, ByteView dek,
                                                       const TaskListQuery& query, const OpenedTaskSink& each);

// Every task of the account as whole records, in the listing order, for the
// callers that keep them.
[[nodiscard]] Result<std::vector<records::Task>> fetch_task_records(api::TokenSession& tokens);

// One task's view, opened with the keys recovered for it.
[[nodiscard]] Result<nlohmann::json> get_task_view(session::Session& session, ByteView dek,
                                                   std::string_view task_id);

// Tasks read with the keys that open their shared content: everything a
// listing needs from the service, so a caller holding the session lock can let
// go of it before any view is built.
struct TasksWithKeys {
  TaskList tasks;  // in the listing order
  view::ViewKeys keys;
};
using TaskReadResult = KeyedReadResult<TasksWithKeys>;
// Every task of the account, keys recovered in one batch.
[[nodiscard]] TaskReadResult read_all_tasks_with_keys(session::Session& session, ByteView dek);
// One task by id, with the keys its view needs.
[[nodiscard]] TaskReadResult read_task_with_keys(session::Session& session, ByteView dek,
                                                 std::string_view task_id);
// The views of the tasks, in their order: a completed task only with
// `include_completed` (a canceled task that is not completed stays); with a
// title text only tasks whose title opened and contains it, both sides in
// Unicode lower case, the text taken untrimmed (an empty one keeps every
// title that opened).
std::vector<nlohmann::json> task_views_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                                const std::optional<std::string>& title_contains);
// The same tasks handed over one by one as each is opened, with what opened.
void for_each_opened_task_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                   const std::optional<std::string>& title_contains, const OpenedTaskSink& each);
// The canonical 8-4-4-4-12 hexadecimal form, digits of either case.
bool is_uuid_text(std::string_view text);

}  // namespace korvella::core::tasks
