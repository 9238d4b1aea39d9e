/*
 * Exposes listing, creating and deleting links between tasks as MCP tools. A call's arguments are
 * described by a record_table overload, reach the handler as a plain struct, and go on to
 * core::tasks inside a locked_outcome callback that supplies the session. Listing and creating
 * also pass the session's dek, since titles and custom labels have to be opened or sealed;
 * deletion passes only ids and a confirmation.
 */
#include <nlohmann/json.hpp>

#include "core/tasks/relations.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"

// Typed links between two tasks. Only a custom relation's label is content:
// it is sealed on this device; the kind and the ids are plaintext.

namespace korvella::mcp::tools {
namespace {

struct ListTaskRelationsArgs {
  std::string id;
};
const json::RecordTable& record_table(json::Tag<ListTaskRelationsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListTaskRelationsArgs::id>("id", "The task id whose outgoing/incoming relations should be listed."),
  };
  static constexpr json::RecordTable table{"ListTaskRelationsArgs", fields,
                                           "Arguments for `list_task_relations`."};
  return table;
}

struct CreateTaskRelationArgs {
  std::string source_task_id;
  std::string target_task_id;
  // Stays the caller's string: nothing here parses it or compares it with the names in the help
  // text, so it reaches core::tasks unchanged.
  std::string kind;
  // An empty optional means no label was sent, as is normal for the fixed kinds such as `Blocks`.
  std::optional<SecretString> custom_label;
};
const json::RecordTable& record_table(json::Tag<CreateTaskRelationArgs>) {
  using A = CreateTaskRelationArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::source_task_id>("source_task_id", "Source task id."),
      arg<&A::target_task_id>("target_task_id", "Target task id."),
      arg<&A::kind>("kind",
                    "Relation kind: `Blocks` | `Related` | `DuplicateOf` | `FollowUpOf` | `References` | `Custom`."),
      arg<&A::custom_label>("custom_label",
                            "Required when kind is `Custom`; sealed locally as the relation display label."),
  };
  static constexpr json::RecordTable table{"CreateTaskRelationArgs", fields,
                                           "Arguments for `create_task_relation`."};
  return table;
}

struct DeleteTaskRelationArgs {
  // By the help text either end will do: for a relation from A to B, the id of A or of B can
  // accompany relation_id, as long as that task is visible.
  std::string task_id;
  std::string relation_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteTaskRelationArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteTaskRelationArgs::task_id>("task_id", "Any visible endpoint task id for the relation."),
      arg<&DeleteTaskRelationArgs::relation_id>("relation_id", "Relation id."),
      arg<&DeleteTaskRelationArgs::confirm>("confirm", "Apply the deletion (default false -> dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteTaskRelationArgs", fields,
                                           "Arguments for `delete_task_relation`."};
  return table;
}

ToolResult list_task_relations(McpServer& server, ListTaskRelationsArgs args) {
  return locked_outcome(server, "list_task_relations", [&](session::Session& session) {
    return core::tasks::list_task_relations(session, session.dek, args.id);
  });
}

ToolResult create_task_relation(McpServer& server, CreateTaskRelationArgs args) {
  // Turns the optional secret into an optional view without copying the text. A missing label
  // gives nullopt, while a label sent as an empty string gives an engaged optional with an empty
  // view, so the two stay distinct. The view points into args.custom_label, so args must not be
  // moved from or changed before the callback has run.
  const std::optional<std::string_view> label =
      args.custom_label ? std::optional(args.custom_label->view()) : std::nullopt;
  return locked_outcome(server, "create_task_relation", [&](session::Session& session) {
    return core::tasks::create_task_relation(session, session.dek, args.source_task_id, args.target_task_id,
                                             args.kind, label);
  });
}

ToolResult delete_task_relation(McpServer& server, DeleteTaskRelationArgs args) {
  return locked_outcome(server, "delete_task_relation", [&](session::Session& session) {
    return core::tasks::delete_task_relation(session, args.task_id, args.relation_id, confirmed(args.confirm));
  });
}

}  // namespace

// The handlers sit in an unnamed namespace, so other source files can reach them only through the
// entries of this array. It is static because the returned span merely points at it.
std::span<const ToolDecl> task_relation_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_task_relations>(
          "list_task_relations",
          "List outgoing, incoming, and active blocker relations for a task. Related task titles and Custom "
          "relation labels are decrypted locally when visible to this account."),
      tool<&create_task_relation>(
          "create_task_relation",
          "Create a typed task relation. Fixed kinds are Blocks, Related, DuplicateOf, FollowUpOf, and "
          "References. For kind=Custom, pass custom_label; it is sealed locally before leaving the device. "
          "Additive - applies immediately."),
      tool<&delete_task_relation>("delete_task_relation",
                                  "Delete a task relation. Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
