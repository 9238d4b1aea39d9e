/*
 * Builds the parts of a task view that rest on sealed names: task keys such as "ABC-12", subtask
 * rows and section rows. Each sealed value is opened with the caller's key or a key ring, and its
 * state passes through record_content_status, which notes it in the shared `status` under a field
 * name and hands back the document if there is one. A value that does not open therefore costs a
 * row one null field, never the row itself.
 */
#include "core/view/task_view_helpers.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

constexpr std::string_view k_nil_uuid = "00000000-0000-0000-0000-000000000000";

// The prefix opens through the project's key ring when the view holds one;
// without one it was sealed by this account (a private project), so the
// caller's key is the only key that can open it.
SealedContentState<NamedContent> read_task_key_prefix(const SealedText& sealed_prefix,
                                                      const std::string& project_id, ByteView key,
                                                      const ViewKeys& keys) {
  // The binding names the project, so the id given here must be that of the project the prefix was
  // sealed for.
  const auto aad = crypto::content_aad(crypto::kind::project_task_key_prefix, project_id);
  const auto* ring = find_resource_keyring(keys, records::ResourceKind::Project, project_id);
  // An empty ring counts as no ring. Once a ring with keys is found its answer is final, and the
  // caller's key is not tried after it.
  if (ring == nullptr || ring->empty()) return read_sealed_named_content(key, sealed_prefix, aad);
  return read_named_content_with_keyring(*ring, sealed_prefix, aad);
}

nlohmann::json subtask_row(const records::TaskSummary& row, ByteView key, const ViewKeys& keys,
                           ViewContentStatus& status) {
  // The prefix and the content are recorded separately, both under "subtasks", so a subtask can
  // have a title without a task key or the reverse.
  const auto task_key = task_key_for_view(row.task_key_encrypted_prefix, row.task_key_project_id,
                                          row.task_key_number, key, keys, status, "subtasks");
  // This reader does not fall back to the series' default content, so an occurrence without
  // content of its own gets a null title here.
  const auto content = record_content_status(
      status, "subtasks",
      read_task_content_with_bindings(keys, row.resource_kind, row.resource_id, key, row.encrypted_content,
                                      row.id, row.recurrence_series_id));
  return {
      {"assigneeDisplayName", text_or_null(row.assignee_display_name)},
      {"assigneeUserId", text_or_null(row.assignee_user_id)},
      {"id", row.id},
      {"isBlocked", row.is_blocked},
      {"isCompleted", row.is_completed},
      {"sortOrder", row.sort_order},
      {"taskKey", text_or_null(task_key)},
      {"taskKeyNumber", value_or_null(row.task_key_number)},
      {"taskKeyProjectId", text_or_null(row.task_key_project_id)},
      {"title", content ? secret_text(content->title) : nlohmann::json(nullptr)},
      {"workflowStateId", text_or_null(row.workflow_state_id)},
  };
}

}  // namespace

std::optional<std::string> task_key_for_view(const SealedText& sealed_prefix,
                                             const std::optional<std::string>& task_key_project_id,
                                             std::optional<std::int64_t> task_key_number, ByteView key,
                                             const ViewKeys& keys, ViewContentStatus& status,
                                             std::string_view field) {
  // A task without a project or number has no key to show. Returning before the prefix is read
  // also keeps `status` free of an entry for it.
  if (!task_key_project_id || !task_key_number) return std::nullopt;
  const auto prefix = record_content_status(
      status, field, read_task_key_prefix(sealed_prefix, *task_key_project_id, key, keys));
  if (!prefix) return std::nullopt;
  const auto trimmed = trim_white_space(prefix->name.view());
  // A prefix of only white space opens correctly but would give a key like "-12", so it counts as
  // no key.
  if (trimmed.empty()) return std::nullopt;
  // The prefix " ABC " with number 12 becomes "ABC-12".
  return fmt::format("{}-{}", trimmed, *task_key_number);
}

nlohmann::json subtask_view_rows(const std::vector<records::TaskSummary>& subtasks, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status) {
  // Made an array explicitly, because a default JSON value is null and a task without subtasks
  // must give an empty list.
  auto rows = nlohmann::json::array();
  for (const auto& row : subtasks) rows.push_back(subtask_row(row, key, keys, status));
  return rows;
}

nlohmann::json section_view_rows(const std::vector<records::ProjectSection>& sections,
                                 const std::optional<std::string>& project_resource_id, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status) {
  auto rows = nlohmann::json::array();
  for (const auto& section : sections) {
    // With a project resource id, only that project's ring is tried, and a missing ring makes each
    // sealed name undecryptable. Without one, the caller's key is used. Each name is bound to its
    // own section's id.
    const auto name = record_content_status(
        status, "sections",
        read_sealed_named_content_with_keys(keys, records::ResourceKind::Project, project_resource_id, key,
                                            section.encrypted_content,
                                            crypto::content_aad(crypto::kind::section, section.id)));
    rows.push_back({{"id", section.id}, {"name", name ? secret_text(name->name) : nlohmann::json(nullptr)}});
  }
  return rows;
}

std::optional<std::string> project_resource(const std::optional<std::string>& resource_id) {
  // The nil id stands for no resource. Passed on unchanged, it would send
  // read_sealed_content_with_keys looking for a key ring instead of using the caller's key.
  if (resource_id && *resource_id == k_nil_uuid) return std::nullopt;
  return resource_id;
}

}  // namespace korvella::core::view
