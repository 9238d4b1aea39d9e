/*
 * Lists a project's workflow states and replaces them as a whole set, sealing each label to store
 * it and opening it to show it. The key depends on the project's resource id: with one, label_keys
 * recovers the project key and starts a keyring from it; without one, labels are sealed under the
 * data key. A replacement recovers keys, reads the current workflow and checks the new labels, and
 * only then splits into preview or write. cover_state_epochs widens the keyring before states are
 * shown.
 */
#include "core/projects/workflow_states.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/text.hpp"
#include "core/projects/find_project.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/json_values.hpp"
#include "core/view/project_views.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/projects.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {
namespace {

using ResourceName = std::pair<records::ResourceKind, std::string>;

// The state id is authenticated together with the label, so a blob copied to another state does
// not open there. An id must therefore be settled before its label is sealed.
std::string state_binding(std::string_view id) { return crypto::content_aad(crypto::kind::workflow_state, id); }

nlohmann::json state_view(const records::ProjectWorkflowState& state, const records::Project& project, ByteView dek,
                          const view::ViewKeys& keys) {
  auto result = view::workflow_state_view_with_keys(state, project.resource_id, dek, keys);
  // Set for each state, so the colour appears as null when there is none rather than being left
  // out.
  result["color"] = view::text_or_null(state.color);
  return result;
}

nlohmann::json workflow_object(const records::ProjectWorkflow& workflow, const records::Project& project,
                               ByteView dek, const view::ViewKeys& keys) {
  auto states = nlohmann::json::array();
  for (const auto& state : workflow.states) states.push_back(state_view(state, project, dek, keys));
  return {{"projectId", workflow.project_id}, {"enabled", workflow.enabled}, {"states", std::move(states)}};
}

// Reads the epoch from the blob's header without opening it. Gives nothing for an absent label,
// bad base64 or a blob shorter than the header.
std::optional<std::uint8_t> blob_epoch(const std::optional<std::string>& sealed) {
  if (!sealed) return std::nullopt;
  const auto blob = crypto::decode_base64(*sealed);
  if (!blob || blob->size() < crypto::k_sealed_blob_header_size) return std::nullopt;
  // The epoch is the single byte at offset 2, so a blob whose third byte is 5 gives epoch 5. The
  // length test above has to come first.
  return (*blob)[2];
}

// The key that seals labels, and the keys that open the ones already stored.
struct LabelKeys {
  std::optional<sharing::KeyAtEpoch> project_key;  // none: the data key
  // Stays empty for a project without a resource id, whose labels open with the data key passed
  // alongside.
  view::ViewKeys view_keys;
};

// A shared project's states open through its keyring. The current key covers
// every label sealed at the current epoch; only labels sealed before a key
// advance cost the ring's requests.
void cover_state_epochs(session::Session& session, ByteView dek, const records::Project& project,
                        std::span<const records::ProjectWorkflowState> states, LabelKeys& keys) {
  // This also guards the dereference of the resource id below: label_keys fills the project key
  // only for a project that has one.
  if (!keys.project_key) return;
  const ResourceName name{records::ResourceKind::Project, *project.resource_id};
  auto& ring = keys.view_keys.resource_keys[name];
  // A label with no readable epoch counts as held, since no further key could be picked for it.
  // With a ring of {4}, labels at 4 and 4 cost nothing, while labels at 4 and 2 fetch the ring.
  const bool all_held = std::ranges::all_of(states, [&](const auto& state) {
    const auto epoch = blob_epoch(state.encrypted_content);
    return !epoch || ring.contains(*epoch);
  });
  if (all_held) return;
  // Merged into the map entry in place, so the caller's view keys see the added epochs at once.
  ring = sharing::merge_epoch_keys(std::move(ring), sharing::resource_keyring(session, dek, std::nullopt,
                                                                              name.first, name.second));
}

Result<LabelKeys> label_keys(session::Session& session, ByteView dek, const records::Project& project) {
  LabelKeys keys;
  // No project key in the result is what tells seal_label to use the data key.
  if (!project.resource_id) return keys;
  TRY_ASSIGN(keys.project_key,
             sharing::recover_resource_key(session, dek, records::ResourceKind::Project, *project.resource_id));
  // An empty key must not be passed on for a shared project: seal_label would take it to mean the
  // data key, and members could not read the labels.
  if (!keys.project_key) {
    return std::unexpected(CliError::config(fmt::format(
        "could not recover the resource key for shared project {}; refusing to seal workflow labels under the wrong "
        "key",
        project.id)));
  }
  sharing::ResourceKeyring ring;
  // The ring starts with the recovered key alone; for a current epoch of 4 it holds just 4 until
  // cover_state_epochs adds more.
  sharing::insert_key(ring, keys.project_key->epoch, keys.project_key->key);
  view::ResourceKeyMap rings;
  rings.emplace(ResourceName{records::ResourceKind::Project, *project.resource_id}, std::move(ring));
  keys.view_keys = view::view_keys_from_resource_keys(std::move(rings));
  return keys;
}

struct PreparedState {
  std::string id;
  SecretString label;
  // Points into the caller's span, so a prepared state must not outlive the states passed in.
  const records::WorkflowSetState* input;
};

Result<std::vector<PreparedState>> prepare(std::span<const records::WorkflowSetState> inputs) {
  std::vector<PreparedState> prepared;
  // Has to be a reference: the address stored below must be that of the caller's element, not of a
  // loop copy.
  for (const auto& input : inputs) {
    const std::string_view label = trim_white_space(input.label.view());
    // One blank label fails the whole set. The trimmed text is what gets sealed, so " Doing " is
    // stored as "Doing".
    if (label.empty()) return std::unexpected(CliError::config("workflow state labels must be non-empty"));
    // A given id is kept and a missing one is drawn anew on each call, so the id a preview shows
    // for a new state is not the one a later write uses.
    prepared.push_back({input.id ? *input.id : crypto::new_uuid_v7(), SecretString(label), &input});
  }
  return prepared;
}

nlohmann::json proposed_states(std::span<const PreparedState> prepared) {
  auto states = nlohmann::json::array();
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    const auto& state = prepared[i];
    // The sort order is the position in the list, 0, 1, 2 for three states. The write sends no
    // such number; there the order of the array carries it.
    states.push_back({{"id", state.id},
                      {"label", view::secret_text(state.label)},
                      {"behavior", state.input->behavior},
                      {"color", view::text_or_null(state.input->color)},
                      {"sortOrder", i},
                      {"isDefault", state.input->is_default}});
  }
  return states;
}

Result<std::string> seal_label(const PreparedState& state, ByteView dek, const LabelKeys& keys) {
  const records::NamedContent content{.name = state.label};
  // The project key's epoch goes into the seal, which is how blob_epoch can later tell which key
  // opens the label.
  if (keys.project_key)
    return records::seal_content_v3(content, keys.project_key->key, state_binding(state.id), keys.project_key->epoch);
  return records::seal_content(content, dek, state_binding(state.id));
}

}  // namespace

Result<nlohmann::json> list_project_workflow_states(session::Session& session, ByteView dek,
                                                    std::string_view project_id) {
  TRY_ASSIGN(const auto project, find_project(session, project_id));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto workflow, endpoints::get_project_workflow(tokens, project.id));
  // Listing never seals, so it takes read keys here and does not pass through the refusal in
  // label_keys.
  TRY_ASSIGN(const auto keys, sharing::recover_project_read_keys(session, dek, std::span(&project, 1)));
  return workflow_object(workflow, project, dek, keys);
}

Result<OpOutcome> replace_project_workflow_states(session::Session& session, ByteView dek,
                                                  std::string_view project_id, bool enabled,
                                                  std::span<const records::WorkflowSetState> states, bool apply) {
  TRY_ASSIGN(const auto project, find_project(session, project_id));
  // Key recovery, the read and the label check all come before the apply flag is looked at, so a
  // preview fails on the same grounds as a write.
  TRY_ASSIGN(auto keys, label_keys(session, dek, project));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto current, endpoints::get_project_workflow(tokens, project.id));
  TRY_ASSIGN(const auto prepared, prepare(states));

  if (!apply) {
    // The stored labels may date from before a key advance, so the ring is widened before they are
    // opened for the preview.
    cover_state_epochs(session, dek, project, current.states, keys);
    auto current_states = workflow_object(current, project, dek, keys.view_keys).at("states");
    return OpOutcome::dry_run(
        "replace_project_workflow_states",
        {{"projectId", project.id},
         {"shared", project.resource_id.has_value()},
         {"current", {{"enabled", current.enabled}, {"states", std::move(current_states)}}},
         {"proposed", {{"enabled", enabled}, {"states", proposed_states(prepared)}}}});
  }

  endpoints::ReplaceWorkflowStatesRequest body{enabled, {}};
  for (const auto& state : prepared) {
    // A label that fails to seal returns before the request goes out, so a partly sealed set is
    // never sent.
    TRY_ASSIGN(std::string sealed, seal_label(state, dek, keys));
    body.states.push_back(
        {state.id, std::move(sealed), state.input->behavior, state.input->is_default, state.input->color});
  }
  TRY_ASSIGN(const auto answer, endpoints::replace_workflow_states(tokens, project.id, body));
  // The labels sent carry the epoch already in the ring, so an answer that returns them unchanged
  // causes no further key requests.
  cover_state_epochs(session, dek, project, answer.states, keys);
  return OpOutcome::applied(workflow_object(answer, project, dek, keys.view_keys));
}

}  // namespace korvella::core::projects
