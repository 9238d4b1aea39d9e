/*
 * Turns a task record and its sealed parts into JSON for display, in two stages. TaskOpener::open
 * decrypts the content, project name, task key, label names and subtask rows into an OpenedTask,
 * noting in its status the fields that failed. The formatters that take an OpenedTask then join it
 * with the plain fields of the record and need no keys. A part that does not open becomes a null
 * member or a left-out label plus a marker, and the rest of the view is still built. The relation
 * summary and the plain subtask rows open their content themselves.
 */
#include "core/view/task_views.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/view/json_text_writer.hpp"
#include "core/view/json_values.hpp"
#include "core/view/project_views.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// The prefix opens through the project's key ring when the view holds one;
// without one it was sealed by this account (a private project), so the
// caller's key is the only key that can open it.
SealedContentState<records::NamedContent> read_task_key_prefix(const SealedText& sealed_prefix,
                                                               const std::string& project_id, ByteView key,
                                                               const ViewKeys& keys) {
  // The additional data carries the content kind and the project id, so both must be the ones the
  // prefix was sealed with or it will not open.
  const auto aad = crypto::content_aad(crypto::kind::project_task_key_prefix, project_id);
  const auto* ring = find_resource_keyring(keys, records::ResourceKind::Project, project_id);
  // An empty ring is handled like a missing one, because it holds nothing that could open the
  // prefix.
  if (ring == nullptr || ring->empty()) return read_sealed_named_content(key, sealed_prefix, aad);
  return read_named_content_with_keyring(*ring, sealed_prefix, aad);
}

// The display task key "{prefix}-{number}" of a task or row; a prefix that does
// not open is reported under `field` in the status of the view being built.
std::optional<std::string> task_key_for_view(const SealedText& sealed_prefix,
                                             const std::optional<std::string>& task_key_project_id,
                                             std::optional<std::int64_t> task_key_number, ByteView key,
                                             const ViewKeys& keys, ViewContentStatus& status,
                                             std::string_view field) {
  // Both the project and the number are needed. Returning before the prefix is read means a task
  // without a key records no failure.
  if (!task_key_project_id || !task_key_number) return std::nullopt;
  const auto prefix = record_content_status(
      status, field, read_task_key_prefix(sealed_prefix, *task_key_project_id, key, keys));
  if (!prefix) return std::nullopt;
  // White space around the prefix is dropped before joining: " AB " with number 12 gives "AB-12".
  // A prefix of white space alone gives no key and no marker, since it did open.
  const auto trimmed = trim_white_space(prefix->name.view());
  if (trimmed.empty()) return std::nullopt;
  return fmt::format("{}-{}", trimmed, *task_key_number);
}

// The key prefix and the content both report under "subtasks", and the status keeps a name once,
// so five failing rows still give one entry in a marker list. The null title of a row is what
// shows whose content did not open.
nlohmann::json subtask_row(const records::TaskSummary& row, ByteView key, const ViewKeys& keys,
                           ViewContentStatus& status) {
  const auto task_key = task_key_for_view(row.task_key_encrypted_prefix, row.task_key_project_id,
                                          row.task_key_number, key, keys, status, "subtasks");
  const auto content = record_content_status(
      status, "subtasks",
      read_task_content_with_bindings(keys, row.resource_kind, row.resource_id, key, row.encrypted_content,
                                      row.id, row.recurrence_series_id));
  return ObjectBuilder()
      .add("assigneeDisplayName", text_or_null(row.assignee_display_name))
      .add("assigneeUserId", text_or_null(row.assignee_user_id))
      .add("id", row.id)
      .add("isBlocked", row.is_blocked)
      .add("isCompleted", row.is_completed)
      .add("sortOrder", row.sort_order)
      .add("taskKey", text_or_null(task_key))
      .add("taskKeyNumber", value_or_null(row.task_key_number))
      .add("taskKeyProjectId", text_or_null(row.task_key_project_id))
      .add("title", content ? secret_text(content->title) : nlohmann::json(nullptr))
      .add("workflowStateId", text_or_null(row.workflow_state_id))
      .take();
}

// The "subtasks" rows of a task view, in order; failures report "subtasks".
nlohmann::json subtask_view_rows(const std::vector<records::TaskSummary>& subtasks, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  auto rows = nlohmann::json::array();
  for (const auto& row : subtasks) rows.push_back(subtask_row(row, key, keys, status));
  return rows;
}

using LabelState = SealedContentState<records::NamedContent>;

// Null has two meanings for details: the content did not open, or it opened and has no details.
// The "decryptable" member of the view tells them apart.
nlohmann::json content_member(const std::optional<records::TaskContent>& content, bool details) {
  if (!content) return nullptr;
  return details ? text_or_null(content->details) : secret_text(content->title);
}

// Two different ids are at work here: the resource id, with the nil UUID taken as none, selects
// the keys, while the additional data is built from the project id.
SealedContentState<records::NamedContent> read_project_name(const records::Task& task, ByteView key,
                                                            const ViewKeys& keys) {
  return read_project_names_with_keys(keys, project_resource(task.project_resource_id), key,
                                      task.project_encrypted_content,
                                      crypto::content_aad(crypto::kind::project, task.project_id));
}

// A personal task's labels are sealed under the account key; an organization
// task's labels are read only from the names projected into its project.
std::vector<std::string> label_names(const records::Task& task, ByteView key, const ViewKeys& keys,
                                     ViewContentStatus& status) {
  std::vector<std::string> names;
  for (const auto& label : task.label_details) {
    // The branch is chosen by the task's organization, not by the label. Either way a label that
    // did not open is left out, so the result can be shorter than label_details and positions in
    // the two lists need not match.
    if (task.org_id) {
      // The project id is part of the lookup key, so a name projected into another project is not
      // found for this task.
      const auto projected = keys.project_labels.find({task.project_id, label.id});
      if (projected == keys.project_labels.end()) {
        // Nothing is decrypted on this path; a label with no projected name is reported as
        // undecryptable because its name cannot be shown.
        status.mark_undecryptable("labels");
      } else {
        names.emplace_back(projected->second.name.view());
      }
      continue;
    }
    const auto state = read_sealed_named_content(key, label.encrypted_content,
                                                 crypto::content_aad(crypto::kind::label, label.id));
    // Only the kind is recorded here, which leaves the state intact so that the name can be read
    // from it below. An absent state adds neither a name nor a marker.
    record_state_kind(status, "labels", state);
    if (state.document()) names.emplace_back(state.document()->name.view());
  }
  return names;
}

}  // namespace

// The opener lives for this call only, so its project cache saves nothing here; single tasks and
// listings simply share one path. The result owns its data and does not refer to the opener.
OpenedTask open_task(const records::Task& task, ByteView key, const ViewKeys& keys) {
  TaskOpener opener(key, keys);
  return opener.open(task);
}

// Returns the cached name of the task's project, opening it on first use. An entry counts as a hit
// only if the resource id and the sealed text are both unchanged; otherwise the same entry is
// overwritten. Failures are cached too, so a name that does not open is not tried again for each
// task. The reference points into m_projects, and a later call for the same project may change
// what it shows, so copy what must last.
const TaskOpener::ProjectName& TaskOpener::project_name(const records::Task& task) {
  auto found = m_projects.find(task.project_id);
  if (found != m_projects.end() && found->second.resource_id == task.project_resource_id &&
      found->second.sealed == task.project_encrypted_content)
    return found->second;
  if (found == m_projects.end()) found = m_projects.emplace(task.project_id, ProjectName{}).first;
  using Kind = SealedContentState<records::NamedContent>::Kind;
  auto state = read_project_name(task, m_key, m_keys);
  ProjectName& entry = found->second;
  entry.resource_id = task.project_resource_id;
  entry.sealed = task.project_encrypted_content;
  // Both flags are read before take_document, which moves out of the state.
  entry.undecryptable = state.kind() == Kind::undecryptable;
  entry.needs_newer_client = state.kind() == Kind::needs_newer_client;
  const auto content = std::move(state).take_document();
  entry.name = content ? std::optional(std::string(content->name.view())) : std::nullopt;
  return entry;
}

// The order of the steps is visible in the output: the status lists keep the order of first
// recording, so failures appear as title, project, taskKey, labels, subtasks.
OpenedTask TaskOpener::open(const records::Task& task) {
  const ByteView key = m_key;
  const ViewKeys& keys = m_keys;
  OpenedTask opened;
  ViewContentStatus& status = opened.status;
  opened.content = record_content_status(status, "title", read_task_content_for_view(task, key, keys));
  const ProjectName& project = project_name(task);
  // The cache holds flags and not markers, because the status belongs to one task: each task of a
  // project whose name failed must get its own "project" entry.
  if (project.undecryptable) status.mark_undecryptable("project");
  if (project.needs_newer_client) status.mark_needs_newer_client("project");
  opened.project = project.name;
  opened.task_key = task_key_for_view(task.task_key_encrypted_prefix, task.task_key_project_id,
                                      task.task_key_number, key, keys, status, "taskKey");
  opened.labels = label_names(task, key, keys, status);
  // Without subtasks the member stays null, which both writers of the full view turn into an empty
  // list.
  if (!task.subtasks.empty()) opened.subtasks = subtask_view_rows(task.subtasks, key, keys, status);
  // Loaded rows take precedence over the stored count: three rows with two completed give 2,
  // whatever the record says. With no rows the record's own count is used, so a task loaded
  // without its subtasks still shows its progress.
  opened.completed_subtasks =
      task.subtasks.empty()
          ? task.completed_subtask_count
          : static_cast<std::uint64_t>(std::count_if(task.subtasks.begin(), task.subtasks.end(),
                                                     [](const auto& s) { return s.is_completed; }));
  return opened;
}

// Takes the opened parts by value so that labels, subtask rows and status can be moved into the
// view. The content is only borrowed through the reference and must not be moved from, because
// details, title and "decryptable" all read it.
nlohmann::json task_view(const records::Task& task, OpenedTask opened) {
  const auto& content = opened.content;
  nlohmann::json subtasks = opened.subtasks.is_null() ? nlohmann::json::array() : std::move(opened.subtasks);
  nlohmann::json view = ObjectBuilder()
                            .add("assigneeDisplayName", text_or_null(task.assignee_display_name))
                            .add("assigneeUserId", text_or_null(task.assignee_user_id))
                            .add("attachmentCount", count_or(task.attachments, task.attachment_count))
                            .add("canceledAt", text_or_null(task.canceled_at))
                            .add("completedAt", text_or_null(task.completed_at))
                            .add("completedSubtaskCount", opened.completed_subtasks)
                            .add("createdAt", task.created_at)
                            .add("decryptable", content.has_value())
                            .add("details", content_member(content, true))
                            .add("dueAt", text_or_null(task.due_at))
                            .add("id", task.id)
                            .add("isBlocked", task.is_blocked)
                            .add("isCompleted", task.is_completed)
                            .add("labels", std::move(opened.labels))
                            .add("priority", task.priority)
                            .add("project", text_or_null(opened.project))
                            .add("projectId", task.project_id)
                            .add("recurrenceFrequency", task.recurrence_frequency)
                            .add("recurrenceSeriesId", text_or_null(task.recurrence_series_id))
                            .add("resourceId", text_or_null(task.resource_id))
                            .add("shared", task.resource_id.has_value())
                            .add("subtaskCount", count_or(task.subtasks, task.subtask_count))
                            .add("subtasks", std::move(subtasks))
                            .add("taskKey", text_or_null(opened.task_key))
                            .add("taskKeyNumber", value_or_null(task.task_key_number))
                            .add("taskKeyProjectId", text_or_null(task.task_key_project_id))
                            .add("title", content_member(content, false))
                            .add("workflowStateId", text_or_null(task.workflow_state_id))
                            .take();
  // Markers go in last, once the view is an object, and are added only for lists that are not
  // empty.
  return apply_view_markers(std::move(view), std::move(opened.status));
}

nlohmann::json task_view(const records::Task& task, ByteView key, const ViewKeys& keys) {
  return task_view(task, open_task(task, key, keys));
}

// Must be kept in step with task_view: a member added, removed or changed there needs the same
// change here. The members are written in the order of these calls, so they have to follow the
// sorted key order in which nlohmann::json puts out an object; a new member belongs at its
// alphabetical place and not at the end.
void append_task_view_json(std::string& out, const records::Task& task, const OpenedTask& opened, int depth) {
  const auto& content = opened.content;
  JsonObjectText object(out, depth);
  // The markers come first because '_' (0x5F) sorts before the lower-case letters (from 0x61), and
  // "__needs_newer_client" comes before "__undecryptable" because 'n' sorts before 'u'.
  object.texts_if_any(k_needs_newer_client_marker, opened.status.needs_newer_client());
  object.texts_if_any(k_undecryptable_marker, opened.status.undecryptable());
  object.text_or_null("assigneeDisplayName", task.assignee_display_name);
  object.text_or_null("assigneeUserId", task.assignee_user_id);
  object.number("attachmentCount", count_or(task.attachments, task.attachment_count));
  object.text_or_null("canceledAt", task.canceled_at);
  object.text_or_null("completedAt", task.completed_at);
  object.number("completedSubtaskCount", opened.completed_subtasks);
  object.text("createdAt", task.created_at);
  object.boolean("decryptable", content.has_value());
  // Unopened content and content without details both end in null, matching content_member.
  if (content && content->details) {
    object.text("details", content->details->view());
  } else {
    object.null("details");
  }
  object.text_or_null("dueAt", task.due_at);
  object.text("id", task.id);
  object.boolean("isBlocked", task.is_blocked);
  object.boolean("isCompleted", task.is_completed);
  object.texts("labels", opened.labels);
  object.text("priority", task.priority);
  object.text_or_null("project", opened.project);
  object.text("projectId", task.project_id);
  object.text("recurrenceFrequency", task.recurrence_frequency);
  object.text_or_null("recurrenceSeriesId", task.recurrence_series_id);
  object.text_or_null("resourceId", task.resource_id);
  object.boolean("shared", task.resource_id.has_value());
  object.number("subtaskCount", count_or(task.subtasks, task.subtask_count));
  // Null rows stand for a task without subtasks and must be written as [], as task_view does.
  if (opened.subtasks.is_null()) {
    object.texts("subtasks", {});
  } else {
    object.value("subtasks", opened.subtasks);
  }
  object.text_or_null("taskKey", opened.task_key);
  if (task.task_key_number) {
    object.number("taskKeyNumber", *task.task_key_number);
  } else {
    object.null("taskKeyNumber");
  }
  object.text_or_null("taskKeyProjectId", task.task_key_project_id);
  if (content) {
    object.text("title", content->title.view());
  } else {
    object.null("title");
  }
  object.text_or_null("workflowStateId", task.workflow_state_id);
  object.close();
}

TaskLineParts task_line_parts(const records::Task& task, const OpenedTask& opened) {
  const auto names_title = [](const std::vector<std::string>& fields) {
    return std::find(fields.begin(), fields.end(), "title") != fields.end();
  };
  // Without content the title becomes a placeholder, chosen by the list in which "title" was
  // recorded; the need for a newer client is checked first. If neither list names it, the title
  // stays empty. The placeholders are string literals, so the view stays valid after the return.
  std::string_view title;
  if (opened.content) {
    title = opened.content->title.view();
  } else if (names_title(opened.status.needs_newer_client())) {
    title = "<needs newer client>";
  } else if (names_title(opened.status.undecryptable())) {
    title = "<undecryptable>";
  }
  // Designated initializers must follow the order in which the members of TaskLineParts are
  // declared, so reordering that struct breaks this code at compile time.
  return TaskLineParts{
      .completed = task.is_completed,
      .title = title,
      .priority = task.priority,
      .due = task.due_at,
      .key = opened.task_key,
      .project = opened.project,
      .id = task.id,
  };
}

nlohmann::json task_view_without_keys(const records::Task& task, ByteView key) {
  const auto keys = new_view_keys();
  return task_view(task, key, keys);
}

// Opens the content and the task key directly instead of through TaskOpener, since this view shows
// no project name, labels or subtasks. Failures are reported under "title" and "taskKey", the same
// names the full view uses.
nlohmann::json task_summary_view(const records::TaskRelationTask& task, ByteView key, const ViewKeys& keys) {
  ViewContentStatus status;
  const auto content = record_content_status(
      status, "title",
      read_task_content_with_bindings(keys, task.resource_kind, task.resource_id, key, task.encrypted_content,
                                      task.id, task.recurrence_series_id));
  const auto task_key = task_key_for_view(task.task_key_encrypted_prefix, task.task_key_project_id,
                                          task.task_key_number, key, keys, status, "taskKey");
  // The braces become a JSON object because each element is a pair that starts with a string; one
  // element of another shape would turn the whole value into an array. The order here is free, as
  // the object sorts its keys.
  nlohmann::json view = {
      {"assigneeDisplayName", text_or_null(task.assignee_display_name)},
      {"assigneeUserId", text_or_null(task.assignee_user_id)},
      {"completedAt", text_or_null(task.completed_at)},
      {"createdAt", task.created_at},
      {"decryptable", content.has_value()},
      {"details", content_member(content, true)},
      {"dueAt", text_or_null(task.due_at)},
      {"durationMinutes", value_or_null(task.duration_minutes)},
      {"id", task.id},
      {"isBlocked", task.is_blocked},
      {"isCompleted", task.is_completed},
      {"priority", task.priority},
      {"recurrenceFrequency", task.recurrence_frequency},
      {"recurrenceSeriesId", text_or_null(task.recurrence_series_id)},
      {"resourceId", text_or_null(task.resource_id)},
      {"shared", task.resource_id.has_value()},
      {"taskKey", text_or_null(task_key)},
      {"taskKeyNumber", value_or_null(task.task_key_number)},
      {"taskKeyProjectId", text_or_null(task.task_key_project_id)},
      {"title", content_member(content, false)},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

// Takes no ViewKeys, so no key ring of a shared resource is passed on for these rows. A title that
// does not open leaves its row in place, with the other members intact.
nlohmann::json subtask_rows(std::span<const records::TaskSummary> subtasks, ByteView key) {
  // The return type has to be spelled out, since a lambda cannot deduce one from a braced list.
  return rows_of(subtasks, [&](const records::TaskSummary& s) -> nlohmann::json {
    const auto content = open_task_content(key, s.encrypted_content, s.id, s.recurrence_series_id);
    return {{"id", s.id},
            {"isCompleted", s.is_completed},
            {"sortOrder", s.sort_order},
            {"title", title_or_null(content)}};
  });
}

}  // namespace korvella::core::view
