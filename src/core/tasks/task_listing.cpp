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

template <class Keep>
void retain_tasks(TaskList& tasks, Keep keep) {
  std::erase_if(tasks, [&](const records::Task& task) { return !keep(task); });
}

bool is_open(const records::Task& task) { return !task.is_completed && !task.canceled_at; }

// The projects whose id or opened name the filter names, among those the
// remaining tasks belong to. Sets `name_unreadable` when a referenced
// project's name could not be read, so a match may have been missed.
Result<std::set<std::string>> projects_matching(session::Session& session, ByteView dek,
                                                const TaskList& tasks, std::string_view wanted,
                                                bool& name_unreadable) {
  std::set<std::string> matching;
  if (is_uuid_text(wanted)) view::collect_matching_keys_ignore_case(tasks, wanted, matching);

  std::set<std::string_view> referenced;
  for (const records::Task& task : tasks) referenced.insert(task.project_id);
  if (referenced.empty()) return matching;

  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(std::vector<records::Project> projects, endpoints::list_projects(tokens));
  std::erase_if(projects, [&](const records::Project& p) { return !referenced.contains(p.id); });
  TRY_ASSIGN(const view::ViewKeys keys, sharing::recover_project_read_keys(session, dek, projects));
  for (const records::Project& project : projects) {
    const nlohmann::json project_view = view::project_view(project, dek, keys);
    const auto name = project_view.find("name");
    if (name != project_view.end() && name->is_string() &&
        same_text_ignoring_case(name->get_ref<const std::string&>(), wanted)) {
      matching.insert(project.id);
    } else if (!matching.contains(project.id) && view::item_field_unreadable(project_view, "name")) {
      name_unreadable = true;
    }
  }
  return matching;
}

bool has_label(const nlohmann::json& task_view, const std::string& lowered_label) {
  const auto labels = task_view.find("labels");
  if (labels == task_view.end() || !labels->is_array()) return false;
  return std::any_of(labels->begin(), labels->end(), [&](const nlohmann::json& label) {
    return label.is_string() && unicode_lower(label.get_ref<const std::string&>()) == lowered_label;
  });
}

// The text filters on one opened view.
class TextFilters {
 public:
  explicit TextFilters(const TaskListQuery& query)
      : m_contains(query.contains),
        m_lowered_label(query.label ? std::optional(unicode_lower(*query.label)) : std::nullopt) {}

  bool any() const { return m_contains || m_lowered_label; }
  bool keep(const nlohmann::json& task_view) const {
    if (m_contains && !field_contains_ci(task_view, "title", *m_contains)) return false;
    return !m_lowered_label || has_label(task_view, *m_lowered_label);
  }

 private:
  const std::optional<std::string>& m_contains;
  std::optional<std::string> m_lowered_label;
};

}  // namespace

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex_digit(text[i])) return false;
  }
  return true;
}

Result<TaskList> fetch_listed_tasks(api::TokenSession& tokens) {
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

Result<bool> for_each_fetched_task(session::Session& session, ByteView dek, const TaskListQuery& query,
                                   TaskList tasks, const TaskViewSink& each) {
  bool filter_incomplete = false;
  if (!query.include_closed) retain_tasks(tasks, is_open);
  if (query.project && !tasks.empty()) {
    TRY_ASSIGN(const std::set<std::string> matching,
               projects_matching(session, dek, tasks, *query.project, filter_incomplete));
    retain_tasks(tasks, [&](const records::Task& task) { return matching.contains(task.project_id); });
  }
  if (query.section) {
    retain_tasks(tasks, [&](const records::Task& task) { return task.project_section_id == query.section; });
  }
  if (tasks.empty()) return filter_incomplete;

  TRY_ASSIGN(const view::ViewKeys keys, sharing::recover_task_read_keys(session, dek, tasks));
  const TextFilters filters(query);
  std::vector<nlohmann::json> by_title;
  for (records::Task& task : tasks) {
    nlohmann::json task_view = view::task_view(task, dek, keys);
    task = records::Task{};
    // Judged before the filters drop anything: a filtered-out task that could
    // not be read is exactly the one that might have matched.
    if (filters.any() && view::item_incomplete(task_view)) filter_incomplete = true;
    if (!filters.keep(task_view)) continue;
    if (query.sort_by_title) {
      by_title.push_back(std::move(task_view));
    } else {
      each(std::move(task_view));
    }
  }
  std::stable_sort(by_title.begin(), by_title.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return compare_by_text_field(a, b, "title") < 0;
  });
  for (nlohmann::json& task_view : by_title) each(std::move(task_view));
  return filter_incomplete;
}

Result<TaskListing> list_tasks(session::Session& session, ByteView dek, const TaskListQuery& query) {
  TaskListing listing;
  TRY_ASSIGN(listing.filter_incomplete,
             for_each_listed_task(session, dek, query, [&](nlohmann::json&& task_view) {
               listing.views.push_back(std::move(task_view));
             }));
  return listing;
}

Result<nlohmann::json> get_task_view(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, task_id));
  TRY_ASSIGN(const view::ViewKeys keys,
             sharing::recover_task_read_keys(session, dek, std::span<const records::Task>(&task, 1)));
  return view::task_view(task, dek, keys);
}

TaskReadResult read_all_tasks_with_keys(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  auto tasks = fetch_listed_tasks(tokens);
  if (!tasks)
    return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::read, std::move(tasks).error()});
  auto keys = sharing::recover_task_read_keys(session, dek, *tasks);
  if (!keys) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::keys, std::move(keys).error()});
  return TasksWithKeys{std::move(*tasks), std::move(*keys)};
}

TaskReadResult read_task_with_keys(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  auto task = endpoints::get_task(tokens, task_id);
  if (!task) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::read, std::move(task).error()});
  auto keys = sharing::recover_task_read_keys(session, dek, std::span<const records::Task>(&*task, 1));
  if (!keys) return std::unexpected(KeyedReadFailure{KeyedReadFailure::Step::keys, std::move(keys).error()});
  TasksWithKeys read{{}, std::move(*keys)};
  read.tasks.push_back(std::move(*task));
  return read;
}

void for_each_task_view_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                 const std::optional<std::string>& title_contains, const TaskViewSink& each) {
  const std::optional<std::string> wanted =
      title_contains ? std::optional(unicode_lower(*title_contains)) : std::nullopt;
  // Each record is let go once its view is built, so the records and the
  // views are never all held at once.
  for (records::Task& record : read.tasks) {
    const records::Task task = std::exchange(record, records::Task{});
    if (task.is_completed && !include_completed) continue;
    nlohmann::json task_view = view::task_view(task, dek, read.keys);
    if (wanted) {
      const auto title = task_view.find("title");
      if (title == task_view.end() || !title->is_string()) continue;
      if (unicode_lower(title->get_ref<const std::string&>()).find(*wanted) == std::string::npos) continue;
    }
    each(std::move(task_view));
  }
}

std::vector<nlohmann::json> task_views_matching(TasksWithKeys read, ByteView dek, bool include_completed,
                                                const std::optional<std::string>& title_contains) {
  std::vector<nlohmann::json> views;
  views.reserve(read.tasks.size());
  for_each_task_view_matching(std::move(read), dek, include_completed, title_contains,
                              [&](nlohmann::json&& task_view) { views.push_back(std::move(task_view)); });
  return views;
}

}  // namespace korvella::core::tasks
