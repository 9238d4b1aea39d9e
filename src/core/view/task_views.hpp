#pragma once

#include <nlohmann/json_fwd.hpp>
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

// Plain rows of a task's subtasks: titles opened with the caller's key under
// "task", then "series"; null when none opens. No markers.
nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key);

}  // namespace korvella::core::view
