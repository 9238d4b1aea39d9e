#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>

#include "base/secret.hpp"
#include "core/view/view_keys.hpp"
#include "records/task.hpp"
#include "records/task_relations.hpp"
#include "records/task_rows.hpp"

namespace korvella::core::view {

// The full view of a task: its opened content, project name, task key, label
// names and subtask rows, with markers for what did not open. Never fails.
nlohmann::json task_view(const records::Task& task, ByteView key, const ViewKeys& keys);

// task_view for the caller's own tasks: no keys of shared resources.
nlohmann::json task_view_without_keys(const records::Task& task, ByteView key);

// The short view of the task at one end of a relation.
nlohmann::json task_summary_view(const records::TaskRelationTask& task, ByteView key, const ViewKeys& keys);

// A lazy walk over tasks yielding the views a predicate accepts, skipping
// completed tasks unless they are included; one view is built at a time.
class TaskViewsMatching {
 public:
  using Predicate = std::function<bool(const nlohmann::json&)>;

  TaskViewsMatching(std::span<const records::Task> tasks, bool include_completed, ByteView key,
                    const ViewKeys& keys, Predicate accepts);
  TaskViewsMatching(std::span<const records::Task> tasks, bool include_completed, ByteView key,
                    const ViewKeys&& keys, Predicate accepts) = delete;

  // The next accepted view; nothing once the list is used up.
  std::optional<nlohmann::json> next();

 private:
  std::span<const records::Task> m_tasks;
  std::size_t m_next = 0;
  bool m_include_completed;
  ByteView m_key;
  const ViewKeys& m_keys;
  Predicate m_accepts;
};

TaskViewsMatching task_views_matching(std::span<const records::Task> tasks, bool include_completed,
                                      ByteView key, const ViewKeys& keys,
                                      TaskViewsMatching::Predicate accepts);
// The walk borrows the keys for its whole life, so it cannot take a temporary.
TaskViewsMatching task_views_matching(std::span<const records::Task> tasks, bool include_completed,
                                      ByteView key, const ViewKeys&& keys,
                                      TaskViewsMatching::Predicate accepts) = delete;

// The predicate of the task listing's title filter: without a needle every view;
// with one, views whose text title contains it, both in Unicode lower case.
TaskViewsMatching::Predicate title_contains_predicate(std::optional<std::string> title_contains);

// Plain rows of a task's subtasks: titles opened with the caller's key under
// "task", then "series"; null when none opens. No markers.
nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key);

}  // namespace korvella::core::view
