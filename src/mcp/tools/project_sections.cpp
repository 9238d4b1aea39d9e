/*
 * Turns MCP tool calls about one project's sections and workflow states into calls on
 * core::projects. Arguments arrive in one of the structs below, which its record_table overload
 * describes to the JSON layer, and a handler then runs its operation through locked_value for a
 * read or locked_outcome for a change. The handlers keep no state of their own; the session and
 * its dek come in through the lambda's parameter. project_section_tools ties handler, tool name
 * and description together and is the one function here with external linkage. Reordering sections
 * and replacing states both expect the complete current set, so a caller has to run the matching
 * list tool first.
 */
#include <nlohmann/json.hpp>

#include "core/projects/section_operations.hpp"
#include "core/projects/workflow_states.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/confirm_text.hpp"
#include "mcp/tools/locked_call.hpp"
#include "records/workflow.hpp"

// A project's structure: its section catalogue and its workflow states. Names
// and labels are sealed on this device (under the project key for a shared
// project); order, behaviour, colour and the default flag are plaintext.

namespace korvella::mcp::tools {
namespace {

// Shared by the two list tools. It has no confirm member because neither of them changes anything.
struct ProjectIdArgs {
  std::string project_id;
};
// The unnamed Tag parameter serves to select the overload for one struct by its type. The table is
// static, so the reference handed back stays valid after the call.
const json::RecordTable& record_table(json::Tag<ProjectIdArgs>) {
  // An entry pairs a member pointer with the JSON name callers send. The struct member can be
  // renamed freely, but changing the string breaks callers that already use it.
  static constexpr json::FieldSpec fields[] = {
      arg<&ProjectIdArgs::project_id>("project_id", "The project id."),
  };
  static constexpr json::RecordTable table{
      "ProjectIdArgs", fields, "Arguments for `list_project_sections` / `list_project_workflow_states`."};
  return table;
}

// Carries no section id and no position: the new section goes to the end of the list, and its id
// is reported by the preview or the result rather than chosen by the caller.
struct AddProjectSectionArgs {
  std::string project_id;
  // User content is held as SecretString, while ids, which are not sealed, stay plain std::string.
  // A new member that holds user text belongs in the first group.
  SecretString name;
  // Left out, this counts as not confirmed, so a caller that forgets it gets a preview and changes
  // nothing.
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<AddProjectSectionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&AddProjectSectionArgs::project_id>("project_id", "The project id the section is appended to."),
      arg<&AddProjectSectionArgs::name>(
          "name", "The section name (user content — sealed locally before it leaves this device)."),
      arg<&AddProjectSectionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"AddProjectSectionArgs", fields,
                                           "Arguments for `add_project_section`."};
  return table;
}

// The section is addressed by its id together with its project's id. Nothing about order or tasks
// is carried, since a rename leaves both as they are.
struct RenameProjectSectionArgs {
  std::string project_id;
  std::string section_id;
  SecretString name;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<RenameProjectSectionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&RenameProjectSectionArgs::project_id>("project_id", "The project id owning the section."),
      arg<&RenameProjectSectionArgs::section_id>(
          "section_id", "The section id to rename (its id, order, and task assignments are untouched)."),
      arg<&RenameProjectSectionArgs::name>("name", "The new section name (user content — sealed locally)."),
      arg<&RenameProjectSectionArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"RenameProjectSectionArgs", fields,
                                           "Arguments for `rename_project_section`."};
  return table;
}

// Holds ids without names, because the order is plaintext and a reorder seals nothing again.
struct ReorderProjectSectionsArgs {
  std::string project_id;
  // Has to be a permutation of the current ids. With sections a, b and c, the list c, a, b is
  // accepted, whereas c, a is refused for lacking b and does not put b at the end.
  std::vector<std::string> ordered_section_ids;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ReorderProjectSectionsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ReorderProjectSectionsArgs::project_id>("project_id", "The project id."),
      arg<&ReorderProjectSectionsArgs::ordered_section_ids>(
          "ordered_section_ids",
          "EVERY current section id, exactly once, in the desired display order. A missing or extra\n"
          "id is refused (no implicit append or removal)."),
      arg<&ReorderProjectSectionsArgs::confirm>("confirm", k_confirm_text),
  };
  static constexpr json::RecordTable table{"ReorderProjectSectionsArgs", fields,
                                           "Arguments for `reorder_project_sections`."};
  return table;
}

// Removing a section never removes its tasks, so the struct also has to say where they go.
struct DeleteProjectSectionArgs {
  std::string project_id;
  std::string section_id;
  // Absence is a choice of its own here: it sends the tasks to General. The optional is passed on
  // as it is, so the operation can tell an omitted target from a given one.
  std::optional<std::string> move_to_section_id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteProjectSectionArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteProjectSectionArgs::project_id>("project_id", "The project id owning the section."),
      arg<&DeleteProjectSectionArgs::section_id>("section_id", "The section id to remove."),
      arg<&DeleteProjectSectionArgs::move_to_section_id>(
          "move_to_section_id",
          "Where its tasks go: another section id in the same project, or omit to move them to General."),
      arg<&DeleteProjectSectionArgs::confirm>(
          "confirm", "Apply the change (default false → dry-run preview showing how many tasks would move)."),
  };
  static constexpr json::RecordTable table{"DeleteProjectSectionArgs", fields,
                                           "Arguments for `delete_project_section`."};
  return table;
}

// One element of the list in ReplaceProjectWorkflowStatesArgs. It has its own record_table because
// the outer table describes the list as a whole and not the members of its elements.
struct WorkflowStateArg {
  // Decides between update and creation. A present id keeps the tasks assigned to that state; an
  // absent one yields a new state under a fresh id, even if its label equals that of an existing
  // state.
  std::optional<std::string> id;
  SecretString label;
  // Travels as the plain token and is not parsed here, so a word outside the four named in the
  // table is left for the service to judge.
  std::string behavior;
  std::optional<std::string> color;
  // May be missing from the JSON, in which case it stays false. The table therefore declares it
  // through json::field with Presence::defaulted instead of arg. That one state should set it is a
  // rule about the whole list, which a single element cannot show.
  bool is_default = false;
};
const json::RecordTable& record_table(json::Tag<WorkflowStateArg>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&WorkflowStateArg::id>(
          "id",
          "Pass an existing state id to update it in place (keeping its task assignments); omit it to\n"
          "create a new state under a fresh client-generated id."),
      arg<&WorkflowStateArg::label>(
          "label", "The state label (user content — sealed locally under `workflowstate:<id>`)."),
      arg<&WorkflowStateArg::behavior>("behavior",
                                       "The plaintext behavior token: `NotReady`, `Ready`, `Waiting`, or `Active`."),
      arg<&WorkflowStateArg::color>("color", "Optional plaintext colour token."),
      json::field<&WorkflowStateArg::is_default>(
          "is_default", json::Presence::defaulted,
          "Whether this is the default state new tasks land in. Exactly one state should set it."),
  };
  static constexpr json::RecordTable table{"WorkflowStateArg", fields,
                                           "One state in `replace_project_workflow_states`."};
  return table;
}

// Describes the wanted end result and not a list of edits, which is why there is no separate
// member for deletions.
struct ReplaceProjectWorkflowStatesArgs {
  std::string project_id;
  // Separate from the states themselves: a project can keep its state set while not using it, so
  // false does not stand for an empty list.
  bool enabled = false;
  // Array order becomes display order, and absence means deletion. If the project has states a, b
  // and c and the list holds a followed by an entry without an id, then a is updated in place, a
  // new state is created after it, and b and c are deleted.
  std::vector<WorkflowStateArg> states;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ReplaceProjectWorkflowStatesArgs>) {
  using A = ReplaceProjectWorkflowStatesArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::project_id>("project_id", "The project id (owner-only, server-enforced)."),
      arg<&A::enabled>("enabled", "Whether the project uses its workflow states at all."),
      arg<&A::states>("states",
                      "The COMPLETE new state set, in display order. Any current state absent from this list is\n"
                      "DELETED — call `list_project_workflow_states` first and send back the full set."),
      arg<&A::confirm>("confirm",
                       "Apply the change (default false → dry-run preview of current vs proposed states)."),
  };
  static constexpr json::RecordTable table{"ReplaceProjectWorkflowStatesArgs", fields,
                                           "Arguments for `replace_project_workflow_states`."};
  return table;
}

// A read goes through locked_value, whose lambda returns the data itself; the changing tools use
// locked_outcome, which takes the outcome of an operation. The lambda uses the session it is
// handed and does not lock the server again.
ToolResult list_project_sections(McpServer& server, ProjectIdArgs args) {
  return locked_value(server, "list_project_sections", [&](session::Session& session) {
    return core::projects::list_project_sections(session, session.dek, args.project_id);
  });
}

// Preview and apply share this one path. The confirm flag is handed to the operation, which needs
// the session in both cases, so a dry run waits for the session just as the real change does.
ToolResult add_project_section(McpServer& server, AddProjectSectionArgs args) {
  return locked_outcome(server, "add_project_section", [&](session::Session& session) {
    return core::projects::add_project_section(session, session.dek, args.project_id, args.name,
                                               confirmed(args.confirm));
  });
}

// The tool name appears twice, here and in project_section_tools. The two literals are not linked
// by the compiler, so they have to be changed together.
ToolResult rename_project_section(McpServer& server, RenameProjectSectionArgs args) {
  return locked_outcome(server, "rename_project_section", [&](session::Session& session) {
    return core::projects::rename_project_section(session, session.dek, args.project_id, args.section_id, args.name,
                                                  confirmed(args.confirm));
  });
}

// The list is passed on untouched. Comparing it with the current sections is left to the
// operation, which has the session needed to look them up.
ToolResult reorder_project_sections(McpServer& server, ReorderProjectSectionsArgs args) {
  return locked_outcome(server, "reorder_project_sections", [&](session::Session& session) {
    return core::projects::reorder_project_sections(session, session.dek, args.project_id,
                                                    args.ordered_section_ids, confirmed(args.confirm));
  });
}

// Calls remove_project_section, the one core operation in this file whose name differs from its
// tool's. The preview reports how many tasks would move, so it too has to run with the session.
ToolResult delete_project_section(McpServer& server, DeleteProjectSectionArgs args) {
  return locked_outcome(server, "delete_project_section", [&](session::Session& session) {
    return core::projects::remove_project_section(session, session.dek, args.project_id, args.section_id,
                                                  args.move_to_section_id, confirmed(args.confirm));
  });
}

// Gives the enabled flag along with the states. A caller needs both to build a replace call that
// leaves the rest of the configuration unchanged.
ToolResult list_project_workflow_states(McpServer& server, ProjectIdArgs args) {
  return locked_value(server, "list_project_workflow_states", [&](session::Session& session) {
    return core::projects::list_project_workflow_states(session, session.dek, args.project_id);
  });
}

// Converts the tool's argument type into the record type the core operation takes, then follows
// the same locked path as the section tools.
ToolResult replace_project_workflow_states(McpServer& server, ReplaceProjectWorkflowStatesArgs args) {
  // The items go to the operation unchanged and in order; it checks the
  // labels, the service the rest.
  std::vector<records::WorkflowSetState> states;
  // The final size is known, so one allocation is enough and no element holding a label is
  // relocated while the vector grows.
  states.reserve(args.states.size());
  // The reference is non-const so that the moves below really move. Afterwards the strings in
  // args.states are spent, and the code further down reads states instead; project_id, enabled and
  // confirm are not moved and remain usable.
  for (WorkflowStateArg& state : args.states) {
    states.push_back(records::WorkflowSetState{
        .id = std::move(state.id),
        .label = std::move(state.label),
        .behavior = std::move(state.behavior),
        .color = std::move(state.color),
        .is_default = state.is_default,
    });
  }
  // The conversion is finished before this point, so the session is not held while the list is
  // being built.
  return locked_outcome(server, "replace_project_workflow_states", [&](session::Session& session) {
    return core::projects::replace_project_workflow_states(session, session.dek, args.project_id, args.enabled,
                                                           states, confirmed(args.confirm));
  });
}

}  // namespace

// The returned span does not own its elements. It points into a static array and so stays valid
// for the life of the program.
std::span<const ToolDecl> project_section_tools() {
  // The descriptions are what a client reads to decide how to call a tool, so a change in
  // behaviour, such as what an omitted id means, has to be repeated here and in the field texts
  // above.
  static constexpr ToolDecl tools[] = {
      tool<&list_project_sections>(
          "list_project_sections",
          "List a project's sections in display order, with names decrypted locally (under the project key for a "
          "shared project, your account key otherwise). Returns the section ids the other section tools take, and "
          "the ids create_task/update_task accept as project_section_id."),
      tool<&add_project_section>(
          "add_project_section",
          "Append a new section at the end of a project's section list. The name is sealed locally before it "
          "leaves this device. Returns a dry-run preview (carrying the exact id the apply will use) unless "
          "confirm=true."),
      tool<&rename_project_section>(
          "rename_project_section",
          "Rename one section of a project. Its id, position, and task assignments are untouched; only the sealed "
          "name changes. Returns a dry-run preview (current vs proposed name) unless confirm=true."),
      tool<&reorder_project_sections>(
          "reorder_project_sections",
          "Reorder a project's sections. Pass EVERY current section id exactly once, in the desired order — a "
          "missing or extra id is refused rather than silently appended or dropped, so call list_project_sections "
          "first. Order is plaintext metadata; no name is re-sealed. Returns a dry-run preview (current vs "
          "proposed order) unless confirm=true."),
      tool<&delete_project_section>(
          "delete_project_section",
          "Delete one section of a project and atomically move its tasks: to another section of the same project "
          "via move_to_section_id, or to General when it is omitted. No task is ever deleted. DESTRUCTIVE (the "
          "section is gone): returns a dry-run preview reporting how many tasks would move, unless confirm=true."),
      tool<&list_project_workflow_states>(
          "list_project_workflow_states",
          "List a project's workflow configuration: the enabled flag plus its states in display order, with "
          "labels decrypted locally. Each state carries its plaintext behavior (NotReady | Ready | Waiting | "
          "Active), colour, and default flag. Call this before replace_project_workflow_states — that tool takes "
          "the COMPLETE set."),
      tool<&replace_project_workflow_states>(
          "replace_project_workflow_states",
          "Replace a project's workflow states with the set you pass, in array order (the order IS the display "
          "order). Keep a state's id to update it in place and preserve its task assignments; omit the id to "
          "create a new state. Any current state you do NOT include is DELETED — always start from "
          "list_project_workflow_states. Labels are sealed locally (under the project key for a shared project). "
          "Owner-only, server-enforced. Returns a dry-run preview (current vs proposed states) unless "
          "confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
