/*
 * Declares the MCP label tools and the handlers that carry them out. Each handler takes an
 * argument struct whose record_table overload ties JSON keys to struct members, and label_tools
 * publishes the handlers with their names and descriptions. A handler holds the session lock only
 * while it calls into core::labels and builds its answer after the lock is released. An optional
 * org_id selects the organization scope, and its absence the personal one. Update, delete and
 * merge pass their confirm flag through confirmed(), so without an explicit true they ask for a
 * preview.
 */
#include <nlohmann/json.hpp>

#include "core/labels/label_operations.hpp"
#include "core/labels/org_labels.hpp"
#include "core/labels/personal_labels.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"

// Labels in two scopes: the account's own, sealed under its data key, and an
// organization's catalogue, sealed under the organization content key that
// only its admins can derive.

namespace korvella::mcp::tools {
namespace {

constexpr std::string_view k_org_scope = "Organization catalogue scope. Omit for the personal vault.";

// Both members may be absent, but project_id alone is not a valid request: list_labels refuses it,
// since the table describes each field by itself and does not tie the two together.
struct ListLabelsArgs {
  std::optional<std::string> org_id;
  std::optional<std::string> project_id;
};
// The json::Tag parameter carries no data and only selects the overload for one argument struct.
// The table is returned by reference, so it must be static to outlive the call. A new struct
// member needs its own entry in `fields` to be tied to a JSON key.
const json::RecordTable& record_table(json::Tag<ListLabelsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ListLabelsArgs::org_id>("org_id", k_org_scope),
      arg<&ListLabelsArgs::project_id>("project_id",
                                       "Read member-visible projections for this project. Requires org_id."),
  };
  static constexpr json::RecordTable table{"ListLabelsArgs", fields, "Arguments for `list_labels`."};
  return table;
}

struct CreateLabelArgs {
  SecretString name;
  std::optional<std::string> org_id;
};
const json::RecordTable& record_table(json::Tag<CreateLabelArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CreateLabelArgs::name>("name", "Label name (sealed locally)."),
      arg<&CreateLabelArgs::org_id>(
          "org_id",
          "Organization catalogue scope. This creates only the canonical row; an admin must make it\n"
          "available in a project from the web app before CLI/member task assignment."),
  };
  static constexpr json::RecordTable table{"CreateLabelArgs", fields, "Arguments for `create_label`."};
  return table;
}

struct UpdateLabelArgs {
  std::string id;
  SecretString name;
  std::optional<std::string> org_id;
  // Kept optional so that an absent flag can be told from a given one; confirmed() then treats
  // absent and false alike, as a request for the preview.
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<UpdateLabelArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&UpdateLabelArgs::id>("id", "The label id."),
      arg<&UpdateLabelArgs::name>("name", "New label name (sealed locally)."),
      arg<&UpdateLabelArgs::org_id>("org_id", k_org_scope),
      arg<&UpdateLabelArgs::confirm>("confirm", "Apply the change (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"UpdateLabelArgs", fields, "Arguments for `update_label`."};
  return table;
}

struct DeleteLabelArgs {
  std::string id;
  std::optional<std::string> org_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteLabelArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteLabelArgs::id>("id", "The label id (removed from every task that carried it)."),
      arg<&DeleteLabelArgs::org_id>("org_id", k_org_scope),
      arg<&DeleteLabelArgs::confirm>("confirm", "Apply the deletion (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteLabelArgs", fields, "Arguments for `delete_label`."};
  return table;
}

struct MergeLabelArgs {
  std::string source_id;
  std::string target_id;
  std::optional<std::string> org_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<MergeLabelArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&MergeLabelArgs::source_id>(
          "source_id", "The source label id: its tasks are reassigned to the target, then it is deleted."),
      arg<&MergeLabelArgs::target_id>("target_id", "The target label id: kept, and gains the source's tasks."),
      arg<&MergeLabelArgs::org_id>(
          "org_id", "Organization catalogue scope. Organization merge is currently refused honestly."),
      arg<&MergeLabelArgs::confirm>(
          "confirm", "Apply the merge (default false → dry-run preview). Destructive: the source label is deleted."),
  };
  static constexpr json::RecordTable table{"MergeLabelArgs", fields, "Arguments for `merge_label`."};
  return table;
}

ToolResult list_labels(McpServer& server, ListLabelsArgs args) {
  // Project projections are an organization's; nothing is asked without one.
  // Like every answer of the tool, the refusal waits for the session lock.
  const bool unscoped_project = args.project_id && !args.org_id;
  // The lambda bounds the lock: the session is released when it returns, before the answer is
  // built. This handler does not use locked_value because it adds a count to the labels.
  Result<nlohmann::json> labels = [&]() -> Result<nlohmann::json> {
    auto session = server.lock_session();
    // This empty array only ends the lambda after the lock was taken. It never reaches the caller,
    // because the unscoped_project test below returns first.
    if (unscoped_project) return nlohmann::json::array();
    return core::labels::list_labels(*session, session->dek, args.org_id, args.project_id);
  }();
  if (unscoped_project) return tool_error("list_labels failed: project_id requires org_id");
  if (!labels) return tool_failure("list_labels", labels.error());
  // The count is read before the labels are moved into the answer; a moved-from json value is
  // null, and its size would be 0.
  const std::size_t count = labels->size();
  return json_tool_result({{"count", count}, {"labels", std::move(*labels)}});
}

ToolResult create_label(McpServer& server, CreateLabelArgs args) {
  // Capturing by reference works because locked_outcome runs the lambda before it returns. The
  // lambda has no declared return type, so both branches must return the same type.
  return locked_outcome(server, "create_label", [&](session::Session& session) {
    if (args.org_id) return core::labels::create_org_label(session, session.dek, *args.org_id, args.name);
    return core::labels::create_label(session, session.dek, args.name);
  });
}

ToolResult update_label(McpServer& server, UpdateLabelArgs args) {
  return locked_outcome(server, "update_label", [&](session::Session& session) {
    // org_id is passed on even when absent, so the choice of scope falls to
    // core::labels::update_label, unlike in create_label, which branches here.
    return core::labels::update_label(session, session.dek, args.org_id, args.id, args.name, confirmed(args.confirm));
  });
}

ToolResult delete_label(McpServer& server, DeleteLabelArgs args) {
  return locked_outcome(server, "delete_label", [&](session::Session& session) {
    // No data key is passed here, unlike in the other handlers.
    return core::labels::delete_label(session, args.org_id, args.id, confirmed(args.confirm));
  });
}

ToolResult merge_label(McpServer& server, MergeLabelArgs args) {
  // The service offers no merge of organization labels; refused without
  // waiting for the session.
  if (args.org_id) return tool_error("merge_label failed: organization label merge is not supported by the server contract");
  // org_id is known to be absent from here on, hence the std::nullopt below. Source and target are
  // both plain strings, so swapping them would still compile but would delete the label meant to
  // be kept.
  return locked_outcome(server, "merge_label", [&](session::Session& session) {
    return core::labels::merge_label(session, session.dek, args.source_id, args.target_id, std::nullopt,
                                     confirmed(args.confirm));
  });
}

}  // namespace

std::span<const ToolDecl> label_tools() {
  // The array is static because the returned span only points at it. Each name is also written as
  // a literal in its handler's failure messages, so renaming a tool means changing both places.
  static constexpr ToolDecl tools[] = {
      tool<&list_labels>(
          "list_labels",
          "List labels with local decryption. Omit org_id for personal labels; set org_id for the owner/admin "
          "catalogue, or set org_id + project_id for member-visible project projections. The project path never "
          "receives OCK."),
      tool<&create_label>(
          "create_label",
          "Create a label. Omit org_id for the personal vault, or set org_id for its owner/admin catalogue. "
          "Organization creation seals only the canonical OCK blob; an admin must make the label available in a "
          "project from the web app before a Member or CLI task write can assign it."),
      tool<&update_label>(
          "update_label",
          "Rename a label. The new name is sealed locally and its colour is kept. Omit org_id for the personal "
          "vault, or set org_id for its owner/admin catalogue, whose project projections are re-sealed too. "
          "Returns a dry-run preview unless confirm=true."),
      tool<&delete_label>("delete_label",
                          "Delete a label; it is removed from every task that carried it. Returns a dry-run preview "
                          "unless confirm=true."),
      tool<&merge_label>(
          "merge_label",
          "Merge a source label into a target: the source's tasks are reassigned to the target, then the source "
          "label is deleted. Returns a dry-run preview unless confirm=true. Returns the surviving target label "
          "with its name decrypted locally."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
