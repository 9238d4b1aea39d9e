/*
 * Lists, creates and deletes links between tasks, and gathers the keys needed to show the tasks at
 * their ends. Listing and creating both pass their relations through read_keys_for_relation, which
 * collects the distinct shared resources and loads a ring for each before the view is built. A
 * custom label is sealed on the way out, bound to a relation id that is generated here and sent
 * along. Deleting needs no keys, and its preview sends no request.
 */
#include "core/tasks/relations.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/relation_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

// The sealed label of a new relation, or nothing for a kind that takes none.
Result<std::optional<std::string>> sealed_relation_label(ByteView dek, std::string_view relation_id,
                                                         std::string_view kind,
                                                         std::optional<std::string_view> label) {
  const bool custom = is_custom_relation_kind(kind);
  // Presence alone is tested, so an empty label given with the custom kind passes.
  if (custom && !label)
    return std::unexpected(CliError::config("custom task relations require a custom label"));
  if (!custom && label) {
    return std::unexpected(CliError::config("custom labels are only valid when kind is Custom"));
  }
  // An empty optional inside a successful result means "no label to send", which keeps this case
  // apart from an error.
  if (!custom) return std::optional<std::string>();
  const records::NamedContent content{.name = SecretString(*label), .color = {}, .description = {}};
  // The relation id is part of the binding, so the blob opens only together with the id it was
  // sealed for; the two must reach the service in the same request.
  TRY_ASSIGN(
      std::string sealed,
      records::seal_content(content, dek, crypto::content_aad(crypto::kind::task_relation, relation_id)));
  return std::optional<std::string>(std::move(sealed));
}

}  // namespace

bool is_custom_relation_kind(std::string_view kind) { return ascii_lowercase(kind) == "custom"; }

void push_relation_resource(RelationResources& resources, const records::TaskRelationTask& task) {
  // A task with just one of the two values cannot be looked up as a resource and is skipped like a
  // private one.
  if (!task.resource_kind || !task.resource_id) return;
  const auto matches = [&](const auto& entry) {
    return entry.first == *task.resource_kind && entry.second == *task.resource_id;
  };
  // A linear search keeps the list free of duplicates and in order of first appearance: three
  // relations that touch the same shared task give one entry, and so one ring lookup.
  if (std::none_of(resources.begin(), resources.end(), matches)) {
    resources.emplace_back(*task.resource_kind, *task.resource_id);
  }
}

view::ViewKeys read_keys_for_relation(session::Session& session, ByteView dek,
                                      const records::TaskRelations& relations) {
  RelationResources resources;
  // Both ends are taken from each group, because the views show source and target tasks alike and
  // a blocker may appear in no other group.
  for (const auto* group : {&relations.outgoing, &relations.incoming, &relations.active_blockers}) {
    for (const records::TaskRelation& relation : *group) {
      push_relation_resource(resources, relation.source_task);
      push_relation_resource(resources, relation.target_task);
    }
  }
  view::ResourceKeyMap rings;
  // The loop variable is not const so that the id can be moved into the map key. The move has to
  // follow the ring lookup, which still reads the id.
  for (auto& [kind, id] : resources) {
    crypto::ResourceKeyring ring = sharing::resource_keyring(session, dek, std::nullopt, kind, id);
    if (!ring.empty()) rings.emplace(std::pair(kind, std::move(id)), std::move(ring));
  }
  return view::view_keys_from_resource_keys(std::move(rings));
}

Result<OpOutcome> list_task_relations(session::Session& session, ByteView dek, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::TaskRelations relations, endpoints::list_task_relations(tokens, task_id));
  const view::ViewKeys keys = read_keys_for_relation(session, dek, relations);
  return OpOutcome::applied(view::task_relations_view(relations, dek, keys));
}

Result<OpOutcome> create_task_relation(session::Session& session, ByteView dek,
                                       std::string_view source_task_id, std::string_view target_task_id,
                                       std::string_view kind, std::optional<std::string_view> custom_label) {
  // The id is made here, before the request, because the label must be sealed against it; the
  // label check still runs before a session is used.
  std::string relation_id = crypto::new_uuid_v7();
  TRY_ASSIGN(std::optional<std::string> label, sealed_relation_label(dek, relation_id, kind, custom_label));
  const endpoints::CreateTaskRelationRequest request{.id = std::move(relation_id),
                                                     .target_task_id = std::string(target_task_id),
                                                     .kind = std::string(kind),
                                                     .encrypted_content = std::move(label)};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(records::TaskRelation created, endpoints::create_task_relation(tokens, source_task_id, request));
  // The new relation is wrapped in an otherwise empty set so that the key gathering for lists
  // serves here too. It was moved in, so the view below reads it from there.
  records::TaskRelations alone;
  alone.outgoing.push_back(std::move(created));
  const view::ViewKeys keys = read_keys_for_relation(session, dek, alone);
  return OpOutcome::applied(view::task_relation_view(alone.outgoing.front(), dek, keys));
}

Result<OpOutcome> delete_task_relation(session::Session& session, std::string_view task_id,
                                       std::string_view relation_id, bool apply) {
  // Preview and applied result share this object; "deleted" is added only once the request has
  // succeeded.
  nlohmann::json result = {{"relationId", relation_id}, {"taskId", task_id}};
  if (!apply) return OpOutcome::dry_run("delete_task_relation", std::move(result));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_task_relation(tokens, task_id, relation_id));
  result["deleted"] = true;
  return OpOutcome::applied(std::move(result));
}

}  // namespace korvella::core::tasks
