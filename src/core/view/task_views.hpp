#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "core/view/row_formatters.hpp"
#include "core/view/view_keys.hpp"
#include "core/view/view_markers.hpp"
#include "records/content_documents.hpp"
#include "records/task.hpp"
#include "records/task_relations.hpp"
#include "records/task_rows.hpp"

namespace korvella::core::view {

// What of one task opened on this device: the members of its view that come
// from sealed content, and the fields that did not open.
struct OpenedTask {
  std::optional<records::TaskContent> content;
  std::optional<std::string> project;
  std::optional<std::string> task_key;
  std::vector<std::string> labels;
  nlohmann::json subtasks;  // the rows; null (written as []) when the task has none
  std::uint64_t completed_subtasks = 0;
  ViewContentStatus status;
};

// Opens what a task's view shows. Never fails.
OpenedTask open_task(const records::Task& task, ByteView key, const ViewKeys& keys);

// open_task for the many tasks of one listing, under the same keys: the
// sealed name of a project, which every task of the project carries, is
// opened once for all of them.
class TaskOpener {
 public:
  TaskOpener(ByteView key, const ViewKeys& keys) : m_key(key), m_keys(keys) {}
  OpenedTask open(const records::Task& task);

 private:
  struct ProjectName {
    std::optional<std::string> resource_id;
    std::optional<std::string> sealed;
    std::optional<std::string> name;
    bool undecryptable = false;
    bool needs_newer_client = false;
  };
  const ProjectName& project_name(const records::Task& task);

  ByteView m_key;
  const ViewKeys& m_keys;
  std::map<std::string, ProjectName, std::less<>> m_projects;  // by project id
};

// The full view of a task: its opened content, project name, task key, label
// names and subtask rows, with markers for what did not open. Never fails.
nlohmann::json task_view(const records::Task& task, ByteView key, const ViewKeys& keys);
nlohmann::json task_view(const records::Task& task, OpenedTask opened);

// The same view written straight as JSON, the bytes
// append_json_pretty(out, task_view(task, opened), depth) gives (compact, as
// append_json_compact, when `depth` is negative), without building the view:
// a listing writes thousands of them. Every text is one the
// JSON reader took (records and opened documents), so it is UTF-8 already.
void append_task_view_json(std::string& out, const records::Task& task, const OpenedTask& opened, int depth);

// What task_line reads from the view, read from the record and its opened
// parts; the views point into both.
TaskLineParts task_line_parts(const records::Task& task, const OpenedTask& opened);

// task_view for the caller's own tasks: no keys of shared resources.
nlohmann::json task_view_without_keys(const records::Task& task, ByteView key);

// The short view of the task at one end of a relation.
nlohmann::json task_summary_view(const records::TaskRelationTask& task, ByteView key, const ViewKeys& keys);

// Plain rows of a task's subtasks: titles opened with the caller's key under
// "task", then "series"; null when none opens. No markers.
nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key);

}  // namespace korvella::core::view
