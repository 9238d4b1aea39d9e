/*
 * Exposes listing, creating, updating, deleting and reordering projects as MCP tools. The changing
 * tools hand their arguments to a core::projects operation inside locked_outcome. list_projects
 * instead takes the session lock itself, copies the dek, and builds its views once the lock is
 * released. Update, delete and reorder give a preview until confirm is set, while create has no
 * such step and takes effect on the first call. project_tools publishes the handlers, which are
 * otherwise private to this file.
 */
#include <nlohmann/json.hpp>

#include "core/projects/create_project.hpp"
#include "core/projects/delete_project.hpp"
#include "core/projects/project_listing.hpp"
#include "core/projects/reorder_projects.hpp"
#include "core/projects/update_project.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"

// The account's projects (boards): names, descriptions, section names and
// task-key prefixes are sealed on this device; the order is plaintext.

namespace korvella::mcp::tools {
namespace {

// There is no confirm member, because creating a project has no dry run. The optional members may
// be left out, and the name alone is enough.
struct CreateProjectArgs {
  SecretString name;
  std::optional<SecretString> description;
  std::optional<std::vector<SecretString>> sections;
  // Held as a SecretString like the name: the prefix is short, but it is sealed too.
  std::optional<SecretString> task_key_prefix;
};
const json::RecordTable& record_table(json::Tag<CreateProjectArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&CreateProjectArgs::name>("name", "Project display name (sealed locally)."),
      arg<&CreateProjectArgs::description>(
          "description", "Optional free-text project description (sealed locally, alongside the name)."),
      arg<&CreateProjectArgs::sections>("sections", "Optional initial section names (each sealed locally)."),
      arg<&CreateProjectArgs::task_key_prefix>("task_key_prefix", "Optional task-key prefix, for example WI."),
  };
  static constexpr json::RecordTable table{"CreateProjectArgs", fields, "Arguments for `create_project`."};
  return table;
}

// A set of changes and not a full project: an omitted member means the stored value is kept.
struct UpdateProjectArgs {
  std::string id;
  std::optional<SecretString> name;
  // Has three meanings. Absent keeps the stored description, an empty string clears it, and other
  // text replaces it. Turning an empty string into an absent one along the way would make clearing
  // impossible. The task-key prefix follows the same scheme.
  std::optional<SecretString> description;
  std::optional<SecretString> task_key_prefix;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<UpdateProjectArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&UpdateProjectArgs::id>("id", "The project id."),
      arg<&UpdateProjectArgs::name>("name", "New project name (kept as-is if omitted)."),
      arg<&UpdateProjectArgs::description>(
          "description",
          "New project description (sealed locally). Omit to keep the stored description; pass an\n"
          "empty string to clear it."),
      arg<&UpdateProjectArgs::task_key_prefix>("task_key_prefix",
                                               "Optional task-key prefix; omit to preserve, empty string to disable."),
      arg<&UpdateProjectArgs::confirm>("confirm", "Apply the change (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"UpdateProjectArgs", fields, "Arguments for `update_project`."};
  return table;
}

// Names no target for the project's tasks, since they go to Inbox without a choice, unlike the
// tasks of a deleted section.
struct DeleteProjectArgs {
  std::string id;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<DeleteProjectArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&DeleteProjectArgs::id>("id", "The project id (its tasks move to Inbox)."),
      arg<&DeleteProjectArgs::confirm>("confirm", "Apply the deletion (default false → dry-run preview)."),
  };
  static constexpr json::RecordTable table{"DeleteProjectArgs", fields, "Arguments for `delete_project`."};
  return table;
}

struct ReorderProjectsArgs {
  // May be partial, unlike the list for sections. If the account owns a, b, c and d in that order
  // and passes just c, the result is c, a, b, d, with Inbox still ahead of them. A repeated id is
  // refused.
  std::vector<std::string> ordered_project_ids;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<ReorderProjectsArgs>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ReorderProjectsArgs::ordered_project_ids>(
          "ordered_project_ids",
          "Project ids in the desired display order. A PARTIAL list is fine: every project you own\n"
          "that you leave out is appended after these, keeping its prior relative order. No id may\n"
          "repeat, and each must be a project you can see."),
      arg<&ReorderProjectsArgs::confirm>(
          "confirm", "Apply the change (default false → dry-run preview of current vs proposed order)."),
  };
  static constexpr json::RecordTable table{"ReorderProjectsArgs", fields, "Arguments for `reorder_projects`."};
  return table;
}

// The service phase under the lock, the views after it.
ToolResult list_projects(McpServer& server) {
  // Declared outside the lambda because the key is needed twice: for the read under the lock, and
  // for opening the views after the session has been let go.
  SecretBytes dek;
  // The lambda is called on the spot, and its scope sets how long the lock lasts: the session
  // guard is destroyed when it returns. Building the views inside it would keep other tools
  // waiting for the session while names are decrypted.
  core::KeyedReadResult<core::projects::ProjectsWithKeys> read = [&] {
    auto session = server.lock_session();
    // A copy and not a reference, since the session may no longer be touched once the guard is
    // gone.
    dek = session->dek;
    return core::projects::read_projects_with_keys(*session, dek);
  }();
  if (!read) {
    // The read can fail while loading project keys or while loading the projects. The step picks
    // the label, so a failure in the first is reported as "list_projects key preload" and one in
    // the second as "list_projects".
    const bool keys = read.error().step == core::KeyedReadFailure::Step::keys;
    return tool_failure(keys ? "list_projects key preload" : "list_projects", read.error().error);
  }
  // Has to start as an array: get_ref to array_t throws on a json value of another type, and a
  // default-constructed json is null. With no projects the caller still gets an empty array.
  nlohmann::json projects = nlohmann::json::array();
  projects.get_ref<nlohmann::json::array_t&>() = core::projects::project_views(*read, dek);
  // Read before the array is moved into the result, because a moved-from json value no longer has
  // its elements.
  const std::size_t count = projects.size();
  return json_tool_result({{"count", count}, {"projects", std::move(projects)}});
}

// Builds the NewProject first and takes the session afterwards, so the lock covers just the
// operation.
ToolResult create_project(McpServer& server, CreateProjectArgs args) {
  // An omitted section list and an empty one both become an empty vector, so the operation does
  // not have to tell them apart. Description and prefix stay optional and are passed on as such.
  core::projects::NewProject project{
      .name = std::move(args.name),
      .description = std::move(args.description),
      .section_names = args.sections ? std::move(*args.sections) : std::vector<SecretString>{},
      .task_key_prefix = std::move(args.task_key_prefix),
  };
  return locked_outcome(server, "create_project", [&](session::Session& session) {
    return core::projects::create_project(session, session.dek, project);
  });
}

// The optionals are moved over one by one without being unwrapped, which keeps the difference
// between an omitted value and an empty string.
ToolResult update_project(McpServer& server, UpdateProjectArgs args) {
  // No colour: the stored one is kept.
  core::projects::ProjectChanges changes{
      .name = std::move(args.name),
      .description = std::move(args.description),
      .task_key_prefix = std::move(args.task_key_prefix),
  };
  return locked_outcome(server, "update_project", [&](session::Session& session) {
    return core::projects::update_project(session, session.dek, args.id, changes, confirmed(args.confirm));
  });
}

// The one operation here that is given no dek: it gets the session, the project id and the flag.
ToolResult delete_project(McpServer& server, DeleteProjectArgs args) {
  return locked_outcome(server, "delete_project", [&](session::Session& session) {
    return core::projects::delete_project(session, args.id, confirmed(args.confirm));
  });
}

// Passes the partial list as it came. Filling in the omitted projects needs the current order, so
// it is left to the operation, and the preview shows the completed order.
ToolResult reorder_projects(McpServer& server, ReorderProjectsArgs args) {
  return locked_outcome(server, "reorder_projects", [&](session::Session& session) {
    return core::projects::reorder_projects(session, session.dek, args.ordered_project_ids, confirmed(args.confirm));
  });
}

}  // namespace

// The span refers to a static array, so callers may keep it.
std::span<const ToolDecl> project_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_projects>("list_projects",
                           "List the user's projects (display names decrypted locally), including each project's "
                           "sections."),
      tool<&create_project>("create_project",
                            "Create a project. The display name (and any section names) are sealed locally before "
                            "leaving the device. Returns the created project with names decrypted locally."),
      tool<&update_project>(
          "update_project",
          "Update a project's name, description, or task-key prefix. Returns a dry-run preview unless "
          "confirm=true. Manage the section catalog with the dedicated `korvella project section` CLI commands."),
      tool<&delete_project>("delete_project",
                            "Delete a project; its tasks move to Inbox. Returns a dry-run preview unless "
                            "confirm=true. The Inbox project cannot be deleted."),
      tool<&reorder_projects>(
          "reorder_projects",
          "Reorder your boards (projects). Pass the project ids in the desired display order; a PARTIAL list is "
          "fine — every project you own that you omit is appended after them, keeping its prior order. Order is "
          "plaintext metadata: no name is re-sealed and no key is touched. Inbox always sorts first whatever "
          "position you give it, and a project you can see but do not own (an org project owned by another "
          "member) is left where it is. Returns a dry-run preview (current vs proposed order, with names "
          "decrypted locally) unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
