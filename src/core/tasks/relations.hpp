#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/view/view_keys.hpp"
#include "records/resource_kind.hpp"
#include "records/task_relations.hpp"
#include "session/session.hpp"

// Typed links between tasks (blocks, duplicates, follows up, references, is
// related to, or a custom label). The kind goes to the service as given; only
// the custom kind is known here, because its label is sealed: under the account
// data key, bound to "taskrelation:{relation id}", never sent in plain text.
namespace korvella::core::tasks {

// Applied: {"activeBlockers", "incoming", "outgoing"} with each relation's view.
[[nodiscard]] Result<OpOutcome> list_task_relations(session::Session& session, ByteView dek,
                                                    std::string_view task_id);

// A relation from the source task's side. The custom kind (any ASCII case of
// "custom") needs a label and no other kind takes one: both are `Config` errors
// before any request. Applied: the created relation's view.
[[nodiscard]] Result<OpOutcome> create_task_relation(session::Session& session, ByteView dek,
                                                     std::string_view source_task_id,
                                                     std::string_view target_task_id, std::string_view kind,
                                                     std::optional<std::string_view> custom_label);

// Either end task's id works. Preview "delete_task_relation": {"relationId",
// "taskId"}; applied: the same with "deleted": true.
[[nodiscard]] Result<OpOutcome> delete_task_relation(session::Session& session, std::string_view task_id,
                                                     std::string_view relation_id, bool apply);

// The key rings of every shared end task of the relations, each resource
// loaded once; a ring that cannot be loaded (or holds nothing) is left out, so
// the views show that task's content as unreadable. Never fails.
view::ViewKeys read_keys_for_relation(session::Session& session, ByteView dek,
                                      const records::TaskRelations& relations);

using RelationResources = std::vector<std::pair<records::ResourceKind, std::string>>;

// Adds the end task's (kind, resource id) when it has both and the pair is not
// listed yet.
void push_relation_resource(RelationResources& resources, const records::TaskRelationTask& task);

// Whether a relation kind is the custom kind.
bool is_custom_relation_kind(std::string_view kind);

}  // namespace korvella::core::tasks
