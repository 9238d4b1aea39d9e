/*
 * Builds the JSON views of task relations, singly or in three groups. task_relations_view sends
 * each list through relation_group, which calls task_relation_view for every entry, and that in
 * turn asks for a summary of both end tasks. The key ring set is handed on to those summaries,
 * while the custom label is opened with the caller's key.
 */
#include "core/view/relation_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/task_views.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

// Starts from an array, so an empty list gives [] and not null.
nlohmann::json relation_group(const std::vector<records::TaskRelation>& relations, ByteView key,
                              const ViewKeys& keys) {
  auto group = nlohmann::json::array();
  for (const auto& relation : relations) group.push_back(task_relation_view(relation, key, keys));
  return group;
}

}  // namespace

nlohmann::json task_relation_view(const records::TaskRelation& relation, ByteView key, const ViewKeys& keys) {
  ViewContentStatus status;
  // The status covers the label alone; the summaries of the end tasks are built without it.
  const auto label = record_content_status(
      status, "customLabel",
      read_sealed_named_content(key, relation.encrypted_content,
                                crypto::content_aad(crypto::kind::task_relation, relation.id)));
  nlohmann::json view = {
      {"createdAt", relation.created_at},
      {"customLabel", label ? secret_text(label->name) : nlohmann::json(nullptr)},
      {"id", relation.id},
      {"isActiveBlocker", relation.is_active_blocker},
      {"kind", relation.kind},
      {"sourceTask", task_summary_view(relation.source_task, key, keys)},
      {"sourceTaskId", relation.source_task_id},
      {"targetTask", task_summary_view(relation.target_task, key, keys)},
      {"targetTaskId", relation.target_task_id},
  };
  return apply_view_markers(std::move(view), std::move(status));
}

nlohmann::json task_relations_view(const records::TaskRelations& relations, ByteView key,
                                   const ViewKeys& keys) {
  // Each inner pair starts with a string, so nlohmann reads the braces as an object. The groups
  // are built independently, and a relation held in two lists is opened and shown twice.
  return {
      {"activeBlockers", relation_group(relations.active_blockers, key, keys)},
      {"incoming", relation_group(relations.incoming, key, keys)},
      {"outgoing", relation_group(relations.outgoing, key, keys)},
  };
}

}  // namespace korvella::core::view
