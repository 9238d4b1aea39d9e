/*
 * Turns project and workflow state records into JSON views, opening their sealed names on the way.
 * project_view collects the outcome of the name, section and prefix reads in one status object,
 * and apply_view_markers joins that status to the finished object, so it has to run after those
 * reads. A workflow state carries a status of its own, and its markers land on the state's object
 * instead of the project's. Content that does not open becomes null in the view rather than ending
 * the call.
 */
#include "core/view/project_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// project_resource turns this id into no id, which sends the reads to the caller's own key instead
// of a search for a key ring.
constexpr std::string_view k_nil_uuid = "00000000-0000-0000-0000-000000000000";

// The "sections" rows of a project view, in order; failures report "sections".
nlohmann::json section_view_rows(const std::vector<records::ProjectSection>& sections,
                                 const std::optional<std::string>& project_resource_id, ByteView key,
                                 const ViewKeys& keys, ViewContentStatus& status) {
  auto rows = nlohmann::json::array();
  for (const auto& section : sections) {
    // The associated data is built from the section's own id, so it must match the id the name was
    // sealed for.
    const auto name = record_content_status(
        status, "sections",
        read_project_names_with_keys(keys, project_resource_id, key, section.encrypted_content,
                                     crypto::content_aad(crypto::kind::section, section.id)));
    // A section whose name did not open keeps its row with a null name, so the rows still match
    // the record in number and order.
    rows.push_back({{"id", section.id}, {"name", name ? secret_text(name->name) : nlohmann::json(nullptr)}});
  }
  return rows;
}

nlohmann::json name_of(const std::optional<records::NamedContent>& content) {
  return content ? secret_text(content->name) : nlohmann::json(nullptr);
}

std::string workflow_state_aad(const records::ProjectWorkflowState& state) {
  return crypto::content_aad(crypto::kind::workflow_state, state.id);
}

// Takes a label that the caller has already tried to open, which lets the key ring path and the
// single key path share one object layout.
nlohmann::json workflow_state_object(const records::ProjectWorkflowState& state,
                                     SealedContentState<records::NamedContent> label_state) {
  ViewContentStatus status;
  const auto label = record_content_status(status, "label", std::move(label_state));
  nlohmann::json view = {
      {"behavior", state.behavior},    {"id", state.id},
      {"isDefault", state.is_default}, {"label", name_of(label)},
      {"sortOrder", state.sort_order},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

}  // namespace

// A share stores the project key first and moves the names under it in the
// next request; a share stopped between the two leaves its owner's names under
// the account key, where they opened before. Only what the caller sealed
// itself opens under its key, so a member sees nothing more.
SealedContentState<records::NamedContent> read_project_names_with_keys(
    const ViewKeys& keys, const std::optional<std::string>& resource_id, ByteView key,
    const SealedText& sealed, std::string_view aad) {
  auto state = read_sealed_named_content_with_keys(keys, records::ResourceKind::Project, resource_id, key,
                                                   sealed, aad);
  // Without a resource id the first read already used `key`, so a second would repeat it; an
  // opened name needs no retry, and an absent one has nothing to open.
  if (!resource_id || state.is_opened() || state.is_absent()) return state;
  auto own = read_sealed_named_content(key, sealed, aad);
  // When the second try fails too, the first state is returned, so the failure reported is that of
  // the key ring and not of the caller's key.
  return own.is_opened() ? std::move(own) : std::move(state);
}

nlohmann::json project_view(const records::Project& project, ByteView key, const ViewKeys& keys) {
  ViewContentStatus status;
  // The normalised id steers the reads, while "resourceId" below is taken from the record, so a
  // nil UUID still shows there.
  const auto resource_id = project_resource(project.resource_id);
  auto content_state = read_project_names_with_keys(keys, resource_id, key, project.encrypted_content,
                                                    crypto::content_aad(crypto::kind::project, project.id));
  // Only a project that has no sealed name at all shows its plaintext name; one
  // whose sealed name fails stays nameless rather than show a stale text.
  const bool use_plaintext_name = content_state.is_absent();
  // This moves content_state away, so the test for an absent name has to come before it.
  const auto content = record_content_status(status, "name", std::move(content_state));
  auto sections = section_view_rows(project.sections, resource_id, key, keys, status);
  auto states = nlohmann::json::array();
  for (const auto& state : project.workflow_states)
    states.push_back(workflow_state_view_with_keys(state, resource_id, key, keys));
  // The prefix has its own kind in the associated data, which keeps it apart from the project's
  // content although both use the same project id.
  const auto prefix = record_content_status(
      status, "taskKeyPrefix",
      read_project_names_with_keys(keys, resource_id, key, project.encrypted_task_key_prefix,
                                   crypto::content_aad(crypto::kind::project_task_key_prefix, project.id)));
  // The plaintext fallback covers the name alone: with no sealed content, colour and description
  // are null even when the plaintext name is shown.
  nlohmann::json view = {
      {"color", content ? text_or_null(content->color) : nlohmann::json(nullptr)},
      {"description", content ? text_or_null(content->description) : nlohmann::json(nullptr)},
      {"id", project.id},
      {"name", use_plaintext_name ? text_or_null(project.name) : name_of(content)},
      {"resourceId", text_or_null(project.resource_id)},
      {"sections", std::move(sections)},
      {"sortOrder", project.sort_order},
      {"taskKeyPrefix", name_of(prefix)},
      {"taskKeysEnabled", project.task_keys_enabled},
      {"workflowEnabled", project.workflow_enabled},
      {"workflowStates", std::move(states)},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json project_view_without_keys(const records::Project& project, ByteView key) {
  // With no shared keys at hand, a project that has a resource id gets its names from the second
  // try in read_project_names_with_keys.
  const auto keys = new_view_keys();
  return project_view(project, key, keys);
}

// Expects an id already passed through project_resource, since a nil UUID given here would be
// looked up as a real resource. The key ring is used when there is an id, and `key` when there is
// none.
nlohmann::json workflow_state_view_with_keys(const records::ProjectWorkflowState& state,
                                             const std::optional<std::string>& project_resource_id,
                                             ByteView key, const ViewKeys& keys) {
  return workflow_state_object(
      state, read_sealed_named_content_with_keys(keys, records::ResourceKind::Project, project_resource_id,
                                                 key, state.encrypted_content, workflow_state_aad(state)));
}

nlohmann::json workflow_state_view(const records::ProjectWorkflowState& state, ByteView key) {
  auto view = workflow_state_object(
      state, read_sealed_named_content(key, state.encrypted_content, workflow_state_aad(state)));
  // Added here and not in workflow_state_object, so states listed inside a project view carry no
  // colour. nlohmann's default object sorts its keys, so the late insert does not change the place
  // of "color" in the output.
  view["color"] = text_or_null(state.color);
  return view;
}

std::optional<std::string> project_resource(const std::optional<std::string>& resource_id) {
  // The match is exact; any other text, even an empty one, passes through as an id.
  if (resource_id && *resource_id == k_nil_uuid) return std::nullopt;
  return resource_id;
}

}  // namespace korvella::core::view
