/*
 * Declares the `project` command tree as nested CommandSpec values holding names, help, arguments
 * and handlers. An argument's `field` points to a member of an Args struct, which is how a typed
 * value reaches the matching `run_project_...` function. define_project() is the entry point and
 * embeds the `workflow` and `section` groups built by their own functions. Nothing here reads
 * input or opens a session; the specs state rules such as conflicts between options, and the
 * handlers do the work.
 */
#include "cli/commands/project/project_commands.hpp"

namespace korvella::cli {
namespace {

// choice_names() hands out a view of this array, so it must keep static storage; a local array
// would leave the span dangling. A second sort value also needs a change in run_project_list,
// which passes on just whether a sort was given.
constexpr ChoiceName<NameSort> k_project_name_sort[] = {{NameSort::name, "name"}};

constexpr std::string_view k_project_id_help = "The project id (UUID)";

// k_workflow_document_shape in the section handlers describes the same document for the parse
// error, so both texts and records::WorkflowSetDocument have to change together. The document
// replaces the whole set: with stored states A and B, sending A with its id plus one state without
// an id keeps A, deletes B and creates a new state.
constexpr std::string_view k_workflow_set_about =
    "Replace a project's workflow set from a JSON document on stdin or --content-file: "
    "`{\"enabled\": bool, \"states\": [{\"id\": \"uuid (optional \u2014 omitted = new state)\", "
    "\"label\": \"\u2026\", \"behavior\": \"NotReady|Ready|Waiting|Active\", \"color\": \"token or null\", "
    "\"isDefault\": bool}]}`. Array order = display order. States omitted from the document are deleted. "
    "Honors --dry-run (prints the current server states + the proposed set without applying)";

// The colour-only rule rests on two places: `color` conflicts with `content_file` in
// define_project(), and run_project_set returns from its colour branch before it reads any
// content.
constexpr std::string_view k_set_color_help =
    "Set the project's identity color token (e.g. sky, violet, amber). Works for PRIVATE and SHARED projects "
    "(a shared one is re-sealed under RK_P via the owner-only re-key so members keep reading). Focused "
    "color-only set \u2014 name/description go through stdin (a separate call)";

// A template because `&Args::project_id` points into one particular struct. Args must have a
// `project_id` member and be the struct that the command's handler takes, as in the uses below.
template <class Args>
ArgSpec project_id_arg() {
  return {.id = "project_id",
          .field = &Args::project_id,
          .help = k_project_id_help,
          .value_name = "PROJECT_ID",
          .positional = true,
          .required = true};
}

// Takes the help text as a parameter because `set` and `rm` word it differently. Callers here pass
// literals, which last for the whole run, so a view of them stays valid.
template <class Args>
ArgSpec section_id_arg(std::string_view help) {
  return {.id = "section_id",
          .field = &Args::section_id,
          .help = help,
          .value_name = "SECTION_ID",
          .positional = true,
          .required = true};
}

// For `rm`, `move_to` conflicts with `to_general` and is required unless that flag is present, so
// exactly one destination has to be given. run_project_section_rm relies on this: it reads a
// missing `move_to` as General. In `reorder` the list of section ids comes after the project id
// because it can take several values.
CommandSpec define_section() {
  return CommandSpec{
      .name = "section",
      .about = "Project section catalog operations",
      .subcommands =
          {
              {.name = "list",
               .about = "List a project's sections in display order",
               .args = {project_id_arg<ProjectRefArgs>()},
               .handler = &run_project_section_list},
              {.name = "add",
               .about = "Append a section (name from stdin or --content-file)",
               .args = {project_id_arg<ProjectRefArgs>()},
               .handler = &run_project_section_add},
              {.name = "set",
               .about = "Rename a section (name from stdin or --content-file)",
               .args = {project_id_arg<ProjectSectionSetArgs>(),
                        section_id_arg<ProjectSectionSetArgs>("The section id (UUID)")},
               .handler = &run_project_section_set},
              {.name = "reorder",
               .about = "Replace the display order. Every current section id is required exactly once",
               .args = {project_id_arg<ProjectSectionReorderArgs>(),
                        {.id = "section_ids",
                         .field = &ProjectSectionReorderArgs::section_ids,
                         .help = "Every current section id, in the desired order",
                         .value_name = "SECTION_IDS",
                         .positional = true,
                         .required = true}},
               .handler = &run_project_section_reorder},
              {.name = "rm",
               .about = "Delete a section and atomically reassign its tasks",
               .args = {project_id_arg<ProjectSectionRmArgs>(),
                        section_id_arg<ProjectSectionRmArgs>("The section id to remove"),
                        {.id = "to_general",
                         .field = &ProjectSectionRmArgs::to_general,
                         .help = "Move assigned tasks to the project's General bucket"},
                        {.id = "move_to",
                         .field = &ProjectSectionRmArgs::move_to,
                         .help = "Move assigned tasks to another retained section id",
                         .value_name = "SECTION_ID",
                         .conflicts_with = {"to_general"},
                         .required_unless = {"to_general"}}},
               .handler = &run_project_section_rm},
          },
  };
}

// The new states for `set` have no argument here: their labels are content, so they arrive in the
// JSON document that run_project_workflow_set reads.
CommandSpec define_workflow() {
  return CommandSpec{
      .name = "workflow",
      .about = "Project workflow-state operations (list/set)",
      .subcommands =
          {
              {.name = "list",
               .about = "List a project's workflow states (labels decrypted locally)",
               .args = {project_id_arg<ProjectRefArgs>()},
               .handler = &run_project_workflow_list},
              {.name = "set",
               .about = k_workflow_set_about,
               .args = {project_id_arg<ProjectRefArgs>()},
               .handler = &run_project_workflow_set},
          },
  };
}

}  // namespace

// The parameter's type picks the overload; its value is ignored.
std::span<const ChoiceName<NameSort>> choice_names(NameSort) { return k_project_name_sort; }

// `set` and `rm` spell out their id argument because their structs call the field `id`, so
// project_id_arg would not compile for them. `content_file`, named in the conflict of `color`, is
// the global option that the handlers read as globals.content_file. The prefix of `set` is an
// optional field so that leaving it out can be told from passing an empty value, which turns task
// keys off.
CommandSpec define_project() {
  return CommandSpec{
      .name = "project",
      .about = "Project operations (list/add/set/rm)",
      .subcommands =
          {
              {.name = "list",
               .about = "List projects (names decrypted locally)",
               .args = {{.id = "sort",
                         .field = &NameListArgs::sort,
                         .help = "Sort locally after decrypting content",
                         .value_name = "FIELD"}},
               .handler = &run_project_list},
              {.name = "add",
               .about = "Create a project (name from stdin or --content-file)",
               .args = {{.id = "task_key_prefix",
                         .field = &ProjectAddArgs::task_key_prefix,
                         .help = "Enable project task keys with this encrypted prefix (for example WI)",
                         .value_name = "PREFIX"}},
               .handler = &run_project_add},
              {.name = "set",
               .about = "Rename a project (new name from piped stdin or --content-file; omit to keep)",
               .args = {{.id = "id",
                         .field = &ProjectSetArgs::id,
                         .help = "The project id to update",
                         .value_name = "ID",
                         .positional = true,
                         .required = true},
                        {.id = "task_key_prefix",
                         .field = &ProjectSetArgs::task_key_prefix,
                         .help = "Set a task-key prefix; pass an empty value to disable task keys",
                         .value_name = "PREFIX"},
                        {.id = "color",
                         .field = &ProjectSetArgs::color,
                         .help = k_set_color_help,
                         .value_name = "TOKEN",
                         .conflicts_with = {"content_file"}}},
               .handler = &run_project_set},
              {.name = "reorder",
               .about = "Reorder your boards: `project reorder <id1> <id2> \u2026`. Any project you own that is "
                        "omitted is appended after these, keeping its prior order. Ids only, no content",
               .args = {{.id = "project_ids",
                         .field = &ProjectReorderArgs::project_ids,
                         .help = "The project ids, in the desired display order",
                         .value_name = "PROJECT_ID",
                         .positional = true,
                         .required = true}},
               .handler = &run_project_reorder},
              define_workflow(),
              define_section(),
              {.name = "rm",
               .about = "Delete a project; its tasks move to Inbox",
               .args = {{.id = "id",
                         .field = &ProjectIdArgs::id,
                         .help = "The project id",
                         .value_name = "ID",
                         .positional = true,
                         .required = true}},
               .handler = &run_project_rm},
          },
  };
}

}  // namespace korvella::cli
