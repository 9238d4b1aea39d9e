/*
 * Lists tasks or reads a single one, recovers the keys their content needs, opens them and passes
 * them on as records or JSON views. The listing functions meet in for_each_opened_task, which
 * narrows by plaintext fields first, then recovers keys, then filters on opened text, and hands
 * each kept task to a sink. Its bool result says that unreadable content may have hidden a match.
 * The functions taking TasksWithKeys split this in two: one call reads tasks and keys, a later one
 * opens and filters without touching the session.
 */
#include "core/tasks/task_listing.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/text_matching.hpp"
#include "core/view/item_markers.hpp"
#include "core/view/project_views.hpp"
#include "core/view/task_order.hpp"
#include "core/view/task_views.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/task_listing.hpp"
#include "endpoints/tasks.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The projects whose id or opened name the filter names, among those the
// remaining tasks belong to. Sets `name_unreadable` when a referenced
// project's name could not be read, so a match may have been missed.
Result<std::set<std::string>> projects_matching(session::Session& session, ByteView dek,
                                                const TaskList& tasks, std::string_view wanted,
                                                bool& name_unreadable) {
  std::set<std::string> referenced;
  // Many tasks can share a project, so the set reduces them to distinct ids.
  tasks.for_each([&](const records::Task& task) { referenced.insert(task.project_id); });
  std::set<std::string> matching;
  // A filter shaped like an id is matched against ids first but still goes on to the names below,
  // since a project's name may have that shape too.
  if (is_uuid_text(wanted)) view::collect_matching_keys_ignore_case(referenced, wanted, matching);
  // Without referenced projects nothing can match, so the project request is spared.
  if (referenced.empty()) return matching;

  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(std::vector<records::Project> projects, endpoints::list_projects(tokens));
  // Dropped before the key recovery, so keys are recovered only for projects that can affect the
  // result.
  std::erase_if(projects, [&](const records::Project& p) { return !referenced.contains(p.id); });
  TRY_ASSIGN(const view::ViewKeys keys, sharing::recover_project_read_keys(session, dek, projects));
  for (const records::Project& project : projects) {
    const nlohmann::json project_view = view::project_view(project, dek, keys);
    const auto name = project_view.find("name");
    if (name != project_view.end() && name->is_string() &&
        same_text_ignoring_case(name->get_ref<const std::string&>(), wanted)) {
      // No stop at the first hit: projects sharing a name all match.
      matching.insert(project.id);
    } else if (!matching.contains(project.id) && view::item_field_unreadable(project_view, "name")) {
      name_unreadable = true;
    }
  }
  return matching;
}

// The title as the view carries it: none when the content did not open.
std::optional<std::string_view> title_of(const view::OpenedTask& opened) {
  if (!opened.content) return std::nullopt;
  return opened.content->title.view();
}

// The text filters on one opened task.
class TextFilters {
 public:
  // Keeps a reference to the query's text, so the query must outlive the filters. The label is
  // lowered once here instead of once per task.
  explicit TextFilters(const TaskListQuery& query)
      : m_contains(query.contains),
        m_lowered_label(query.label ? std::optional(unicode_lower(*query.label)) : std::nullopt) {}

  bool any() const { return m_contains || m_lowered_label; }
  bool keep(const view::OpenedTask& opened) const {
    if (m_contains && !text_contains_ci(title_of(opened), *m_contains)) return false;
    // A label must equal the wanted one as a whole, and one such label is enough: "Home" finds
    // "home" but not "homework".
    return !m_lowered_label || std::any_of(opened.labels.begin(), opened.labels.end(), [&](const auto& label) {
             return unicode_lower(label) == *m_lowered_label;
           });
  }

 private:
  const std::optional<std::string>& m_contains;
  std::optional<std::string> m_lowered_label;
};

}  // namespace

// Checks the shape only: 36 characters in groups of 8, 4, 4, 4 and 12 hex digits, which puts the
// hyphens at indexes 8, 13, 18 and 23. Either letter case passes.
bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

Result<std::vector<records::Task>> fetch_task_records(api::TokenSession& tokens) {
  // The ordering function is three-way, while the endpoint takes a less-than predicate, hence the
  // comparison with 0.
  return endpoints::list_all_tasks(tokens, [](const records::Task& a, const records::Task& b) {
    return view::task_listing_order(a, b) < 0;
  });
}

Result<bool> for_each_listed_task(session::Session& session, ByteView dek, const TaskListQuery& query,
                                  const TaskViewSink& each) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(TaskList tasks, fetch_listed_tasks(tokens));
  return for_each_fetched_task(session, dek, query, std::move(tasks), each);
}

Result<bool> for_each_listed_opened_task(session::Session& session, ByteView dek, const TaskListQuery& query,
                                         const OpenedTaskSink& each) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(TaskList tasks, fetch_listed_tasks(tokens));
  return for_each_opened_task(session, dek, query, std::move(tasks), each);
}

Result<bool> for_each_fetched_task(session::Session& session, ByteView dek, const TaskListQuery& query,
                                   TaskList tasks, const TaskViewSink& each) {
  return for_each_opened_task(session, dek, query, std::move(tasks),
                              [&](const records::Task& task, view::OpenedTask&& opened) {
                                each(view::task_view(task, std::move(opened)));
                              });
}

Result<bool> for_each_opened_task(session::Session& session, ByteView dek, const TaskListQuery& query,
                                  TaskList tasks, const OpenedTaskSink& each) {
  bool filter_incomplete = false;
  // The plaintext filters run before any key is recovered, so tasks dropped here cost no key
  // request and no decryption.
  if (!query.include_closed) tasks.retain_open();
  if (query.project && !tasks.empty()) {
    TRY_ASSIGN(const std::set<std::string> matching,
               projects_matching(session, dek, tasks, *query.project, filter_incomplete));
    tasks.retain([&](const records::Task& task) { return matching.contains(task.project_id); });
  }
  if (query.section) {
    // An exact comparison of section ids; unlike the project filter it matches no names and
    // ignores no case.
    tasks.retain([&](const records::Task& task) { return task.project_section_id == query.section; });
  }
  // The flag can be true with no tasks left: an unreadable project name may be why nothing
  // matched.
  if (tasks.empty()) return filter_incomplete;

  // Only the tasks that name anything beyond this account's own key are
  // unpacked for the recovery; the others add nothing to it.
  TRY_ASSIGN(const view::ViewKeys keys,
             sharing::recover_task_read_keys(session, dek, tasks.records_needing_shared_keys()));
  const TextFilters filters(query);
  view::TaskOpener opener(dek, keys);
  // Judged before the filters drop anything: a filtered-out task that could
  // not be read is exactly the one that might have matched.
  const auto kept = [&](const view::OpenedTask& opened) {
    // Without a text filter an unreadable task is still handed over, so nothing was missed and the
    // flag stays as it was.
    if (filters.any() && view::status_incomplete(opened.status)) filter_incomplete = true;
    return filters.keep(opened);
  };
  if (!query.sort_by_title) {
    tasks.for_each([&](const records::Task& task) {
      view::OpenedTask opened = opener.open(task);
      if (kept(opened)) each(task, std::move(opened));
    });
    return filter_incomplete;
  }
  // By title: the kept tasks' sort keys first, then each task opened again as
  // it is handed over, so no opened task is held.
  struct Titled {
    // Empty when the title could not be read; the comparison below takes such keys as well.
    std::optional<std::string> key;
    std::string id;
    // Position in `tasks`, so the list must not be narrowed or reordered between the two passes.
    std::size_t index;
  };
  std::vector<Titled> by_title;
  // One record is reused as the target of each unpack, which is why the id is copied into the sort
  // entry.
  records::Task task;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks.unpack(i, task);
    const view::OpenedTask opened = opener.open(task);
    if (kept(opened)) by_title.push_back({text_sort_key(title_of(opened)), task.id, i});
  }
  // The id goes into the comparison beside the key; entries that still compare equal keep their
  // listing order.
  std::stable_sort(by_title.begin(), by_title.end(), [](const Titled& a, const Titled& b) {
    return compare_text_sort_keys(a.key, a.id, b.key, b.id) < 0;
  });
  // Titles "c", "a", "b" at indexes 0, 1, 2 are handed over as 1, 2, 0. The filters are not run
  // again, since only kept tasks have an entry.
  for (const Titled& titled : by_title) {
    tasks.unpack(titled.index, task);
    each(task, opener.open(task));
  }
  return filter_incomplete;
}

Result<TaskListing> list_tasks(session::Session& session, ByteView dek, const TaskListQuery& query) {
  TaskListing listing;
  // If the listing fails, the error is returned and views gathered so far are discarded.
  TRY_ASSIGN(listing.filter_incomplete,
             for_each_listed_task(session, dek, query, [&](nlohmann::json&& task_view) {
               listing.views.push_back(std::move(task_view));
             }));
  return listing;
}

Result<nlohmann::json> get_task_view(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  // The recovery takes a span, so the single task is passed as a span of one.
  TRY_ASSIGN(const view::ViewKeys keys,
             sharing::recover_task_read_keys(session, dek, std::span<const records::Task>(&task, 1)));
  return view::task_view(task, dek, keys);
}

TaskReadResult read_all_tasks_with_keys(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  auto tasks = fetch_listed_tasks(tokens);
  // The error is tagged with the step that failed, so a caller can tell a failed read from a
  // failed key recovery.
  if (!tasks)
    return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::read, std::move(tasks).error()});
  auto keys = sharing::recover_task_read_keys(session, dek, tasks->records_needing_shared_keys());
  if (!keys) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::keys, std::move(keys).error()});
  // The tasks are moved out only now, because the key recovery above still had to read them.
  return TasksWithKeys{std::move(*tasks), std::move(*keys)};
}

TaskReadResult read_task_with_keys(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  auto task = endpoints::get_task(tokens, task_id);
  if (!task) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::read, std::move(task).error()});
  auto keys = sharing::recover_task_read_keys(session, dek, std::span<const records::Task>(&*task, 1));
  if (!keys) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::keys, std::move(keys).error()});
  // Starts with an empty list and adds the one record, so a single task has the same shape as a
  // full read and can go through the same matching functions.
  TasksWithKeys read{{}, std::move(*keys)};
  read.tasks.add(*task);
  return read;
}

void for_each_opened_task_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                   const std::optional<std::string>& title_contains, const OpenedTaskSink& each) {
  // Lowered once for the whole pass. A title that did not open fails any given filter, even an
  // empty one, and unlike in for_each_opened_task the caller is not told.
  const std::optional<std::string> wanted =
      title_contains ? std::optional(unicode_lower(*title_contains)) : std::nullopt;
  view::TaskOpener opener(dek, read.keys);
  read.tasks.for_each([&](const records::Task& task) {
    // Tested before opening, so a skipped task is not decrypted. Only the completed flag counts
    // here.
    if (task.is_completed && !include_completed) return;
    view::OpenedTask opened = opener.open(task);
    if (wanted) {
      const auto title = title_of(opened);
      if (!title || unicode_lower(*title).find(*wanted) == std::string::npos) return;
    }
    each(task, std::move(opened));
  });
}

std::vector<nlohmann::json> task_views_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                                const std::optional<std::string>& title_contains) {
  std::vector<nlohmann::json> views;
  // An upper bound, as filters may drop tasks. The size must be taken before `read` is moved away
  // below.
  views.reserve(read.tasks.size());
  for_each_opened_task_matching(std::move(read), dek, include_completed, title_contains,
                                [&](const records::Task& task, view::OpenedTask&& opened) {
                                  views.push_back(view::task_view(task, std::move(opened)));
                                });
  return views;
}

}  // namespace korvella::core::tasks
