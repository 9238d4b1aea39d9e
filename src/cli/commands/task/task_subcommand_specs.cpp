/*
 * Describes the relation, attach and comment groups as data. Each subcommand entry ties a name and
 * help text to its arguments and to the handler that runs it, and each argument points at a member
 * of an args struct. That struct has to be the one the handler takes, since it is what carries the
 * values from the command line to the handler. Small templates build the id arguments that several
 * subcommands share.
 */
#include "cli/commands/task/task_subcommand_specs.hpp"

#include "cli/commands/task/task_commands.hpp"

namespace korvella::cli {
namespace {

// Each subcommand has its own args struct, so the member pointer picks the target:
// &TaskAttachRmArgs::task_id makes Args TaskAttachRmArgs. Only std::string members fit. The help
// text can be replaced where "The task id" says too little, as relation list and rm do.
template <class Args>
ArgSpec task_id_arg(std::string Args::*field, std::string_view help = "The task id") {
  // Designated initializers must keep the order in which ArgSpec declares its members; a member
  // left out keeps its default.
  return {.id = "task_id", .field = field, .help = help, .positional = true, .required = true};
}

// Shared by comment set and rm, which name one comment within a task and so list this argument
// after the task id.
template <class Args>
ArgSpec comment_id_arg(std::string Args::*field) {
  return {.id = "comment_id", .field = field, .help = "The comment id", .positional = true, .required = true};
}

// Shared by attach get and rm; attach add has no such argument, as it takes a file instead of an
// existing attachment.
template <class Args>
ArgSpec attachment_id_arg(std::string Args::*field) {
  return {.id = "attachment_id",
          .field = field,
          .help = "The attachment id",
          .positional = true,
          .required = true};
}

}  // namespace

// A relation is added from source to target, so swapping the two id entries would swap its
// direction for the user. The kind is required as well but is not marked positional. The label of
// a custom relation has no argument here: run_task_relation_add reads it as content once it sees a
// custom kind.
CommandSpec define_task_relation() {
  return CommandSpec{
      .name = "relation",
      .about = "Task relation operations",
      .subcommands =
          {
              {.name = "list",
               .about = "List outgoing/incoming/blocker relations for a task",
               .args = {task_id_arg(&TaskRelationListArgs::task_id, "The task id whose relations to list")},
               .handler = &run_task_relation_list},
              {.name = "add",
               .about = "Add a typed relation from a source task to a target task",
               .args =
                   {{.id = "source_task_id",
                     .field = &TaskRelationAddArgs::source_task_id,
                     .help = "Source task id",
                     .positional = true,
                     .required = true},
                    {.id = "target_task_id",
                     .field = &TaskRelationAddArgs::target_task_id,
                     .help = "Target task id",
                     .positional = true,
                     .required = true},
                    {.id = "kind",
                     .field = &TaskRelationAddArgs::kind,
                     .help =
                         "Relation kind: Blocks | Related | DuplicateOf | FollowUpOf | References | Custom",
                     .value_name = "KIND",
                     .required = true}},
               .handler = &run_task_relation_add},
              {.name = "rm",
               .about = "Remove a task relation",
               .args = {task_id_arg(&TaskRelationRmArgs::task_id,
                                    "Any visible endpoint task id for the relation"),
                        {.id = "relation_id",
                         .field = &TaskRelationRmArgs::relation_id,
                         .help = "The relation id to remove",
                         .positional = true,
                         .required = true}},
               .handler = &run_task_relation_rm},
          },
  };
}

// For add, only the content type may be left out; its help text promises a default taken from the
// file extension. For get, the output path is required, so there is no default place for the
// decrypted file.
CommandSpec define_task_attach() {
  return CommandSpec{
      .name = "attach",
      .about = "Task attachment file operations",
      .subcommands =
          {
              {.name = "add",
               .about = "Encrypt and upload a local file as a task attachment",
               .args = {task_id_arg(&TaskAttachAddArgs::task_id),
                        {.id = "file",
                         .field = &TaskAttachAddArgs::file,
                         .help = "Local file path to encrypt and upload",
                         .value_name = "PATH",
                         .required = true},
                        {.id = "content_type",
                         .field = &TaskAttachAddArgs::content_type,
                         .help =
                             "MIME type to store as plaintext metadata. Defaults from a small extension map",
                         .value_name = "TYPE"}},
               .handler = &run_task_attach_add},
              {.name = "get",
               .about = "Download and decrypt a task attachment to a local file",
               .args = {task_id_arg(&TaskAttachGetArgs::task_id),
                        attachment_id_arg(&TaskAttachGetArgs::attachment_id),
                        {.id = "out",
                         .field = &TaskAttachGetArgs::out,
                         .help = "Output file path, or an existing directory to use the decrypted file name",
                         .value_name = "PATH",
                         .required = true}},
               .handler = &run_task_attach_get},
              {.name = "rm",
               .about = "Delete a task attachment",
               .args = {task_id_arg(&TaskAttachRmArgs::task_id),
                        attachment_id_arg(&TaskAttachRmArgs::attachment_id)},
               .handler = &run_task_attach_rm},
          },
  };
}

// The body of add and set is not an argument: their handlers read it as content, under labels such
// as "task comment set" that are written out there by hand, so a renamed subcommand needs its
// label changed too. With set and rm the task id comes first: in "task comment rm T C", T fills
// task_id and C fills comment_id, and both go to the core call.
CommandSpec define_task_comment() {
  return CommandSpec{
      .name = "comment",
      .about = "Task comment operations",
      .subcommands =
          {
              {.name = "list",
               .about = "List comments on a task, bodies decrypted locally",
               .args = {task_id_arg(&TaskCommentListArgs::task_id)},
               .handler = &run_task_comment_list},
              {.name = "add",
               .about = "Add a comment; body from stdin or --content-file",
               .args = {task_id_arg(&TaskCommentAddArgs::task_id)},
               .handler = &run_task_comment_add},
              {.name = "set",
               .about = "Replace a comment body; body from stdin or --content-file",
               .args = {task_id_arg(&TaskCommentSetArgs::task_id),
                        comment_id_arg(&TaskCommentSetArgs::comment_id)},
               .handler = &run_task_comment_set},
              {.name = "rm",
               .about = "Delete a comment",
               .args = {task_id_arg(&TaskCommentRmArgs::task_id),
                        comment_id_arg(&TaskCommentRmArgs::comment_id)},
               .handler = &run_task_comment_rm},
          },
  };
}

}  // namespace korvella::cli
