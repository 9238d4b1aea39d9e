/*
 * Describes the `label` group as data for the parser. Every subcommand lists its own arguments and
 * passes them through with_scope, which appends the shared --org and --project options. The
 * options point at members of the subcommand's argument record, so the record named in with_scope
 * has to be the one its handler takes. Offering a scope here does not mean it is served: the
 * handlers turn down the combinations they cannot carry out.
 */
#include "cli/commands/label/label_commands.hpp"

namespace korvella::cli {
namespace {

// The scope options every label subcommand takes after its own arguments.
template <class Args>
std::vector<ArgSpec> with_scope(std::vector<ArgSpec> args) {
  // Args can be any record with `org` and `project` members; one lacking either fails to compile.
  // The list comes in by value and the scope options go at its end, so a subcommand's positional
  // arguments keep their order.
  args.push_back({.id = "org",
                  .field = &Args::org,
                  .help = "Organization catalogue scope. `label add --org` creates only the canonical row; use the "
                          "web app as an admin to make it available before assigning it to a project task from CLI",
                  .value_name = "ORG_ID"});
  // A project is looked up within an organization, so --project depends on --org. Without this
  // rule a handler could receive a project and no organization.
  args.push_back({.id = "project",
                  .field = &Args::project,
                  .help = "Read the member-visible projections for one organization project. Requires --org",
                  .value_name = "PROJECT_ID",
                  .requires_args = {"org"}});
  return args;
}

// Shared by `set` and `rm`, which both fill LabelIdArgs. A subcommand with another record needs
// its own argument, as `merge` has, because the field pointer is tied to this type.
ArgSpec label_id_arg() {
  return {.id = "id",
          .field = &LabelIdArgs::id,
          .help = "The label id",
          .value_name = "ID",
          .positional = true,
          .required = true};
}

}  // namespace

// `add` passes an empty list and so ends up with the scope options alone, since the name of a new
// label is read as content. In `merge` the order of the two positionals carries meaning: the first
// label is deleted and the second is kept. For `label merge A B`, the tasks of A move to B and A
// disappears. Swapping the entries would reverse which label survives, with no type error to
// reveal it, as both fields are strings.
CommandSpec define_label() {
  return CommandSpec{
      .name = "label",
      .about = "Label operations (list/add/set/rm/merge)",
      .subcommands =
          {
              {.name = "list",
               .about = "List labels (names decrypted locally)",
               .args = with_scope<LabelListArgs>({{.id = "sort",
                                                   .field = &LabelListArgs::sort,
                                                   .help = "Sort locally after decrypting content",
                                                   .value_name = "FIELD"}}),
               .handler = &run_label_list},
              {.name = "add",
               .about = "Create a personal label, or an org canonical label with --org (project availability is Web)",
               .args = with_scope<LabelAddArgs>({}),
               .handler = &run_label_add},
              {.name = "set",
               .about = "Rename a label (new name from stdin or --content-file)",
               .args = with_scope<LabelIdArgs>({label_id_arg()}),
               .handler = &run_label_set},
              {.name = "rm",
               .about = "Delete a label (removed from every task that carried it)",
               .args = with_scope<LabelIdArgs>({label_id_arg()}),
               .handler = &run_label_rm},
              {.name = "merge",
               .about = "Merge one label into another: the source's tasks are reassigned to the target, then the "
                        "source label is DELETED. Destructive \u2014 prompts on a TTY and requires --yes when piped. "
                        "Both ids are plaintext metadata (argv-safe)",
               .args = with_scope<LabelMergeArgs>({{.id = "source_id",
                                                    .field = &LabelMergeArgs::source_id,
                                                    .help = "The source label id (reassigned, then deleted)",
                                                    .value_name = "SOURCE_ID",
                                                    .positional = true,
                                                    .required = true},
                                                   {.id = "target_id",
                                                    .field = &LabelMergeArgs::target_id,
                                                    .help = "The target label id (kept; gains the source's tasks)",
                                                    .value_name = "TARGET_ID",
                                                    .positional = true,
                                                    .required = true}}),
               .handler = &run_label_merge},
          },
  };
}

}  // namespace korvella::cli
