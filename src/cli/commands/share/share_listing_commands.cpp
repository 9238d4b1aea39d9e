/*
 * Describes the read-only listing commands as data: `grants` and `blocks`, returned as a list of
 * specs, and the separate `shared` command with its `members` subcommand. The kind typed for
 * `members` is matched against k_kind_names, which choice_names exposes for the ResourceKindArg
 * type.
 */
#include "cli/commands/share/share_listing_commands.hpp"

#include "cli/commands/share/share_commands.hpp"

namespace korvella::cli {
namespace {

// A new ResourceKindArg value needs a row here to be typed on the command line, and a branch in
// run_shared_members, which maps whatever is not task to Project.
constexpr ChoiceName<ResourceKindArg> k_kind_names[] = {{ResourceKindArg::task, "task"},
                                                       {ResourceKindArg::project, "project"}};

}  // namespace

// The unnamed parameter only selects this overload by its type; its value is not used. The span
// stays valid because the array has static storage.
std::span<const ChoiceName<ResourceKindArg>> choice_names(ResourceKindArg) { return k_kind_names; }

std::vector<CommandSpec> share_listing_specs() {
  return {
      {.name = "grants",
       .about = "List your incoming + outgoing grants (resource kind/id, party, role, status, epoch, and whether "
                "this device can recover the key)",
       .handler = &run_share_grants},
      {.name = "blocks",
       .about = "List your own durable share blocks (id + date; the blocked sender is never disclosed)",
       .handler = &run_share_blocks},
  };
}

// `kind` is marked required although SharedMembersArgs gives it a default of task; without that
// mark, a project id typed alone would be looked up as a task.
CommandSpec define_shared() {
  return CommandSpec{
      .name = "shared",
      .about = "Resources shared with you: roster of a typed shared resource (`shared members --kind <kind> <id>`)",
      .subcommands =
          {
              {.name = "members",
               .about = "Show the access roster of a shared resource (owner + accepted members, display names + "
                        "roles). An unshared resource (or one you're not a party to) shows an empty roster",
               .args = {{.id = "kind",
                         .field = &SharedMembersArgs::kind,
                         .help = "Exact resource grain. Required because Task and Project ids may be homonymous",
                         .required = true},
                        {.id = "resource_id",
                         .field = &SharedMembersArgs::resource_id,
                         .help = "The shared resource id (a task or project id; UUID)",
                         .positional = true,
                         .required = true}},
               .handler = &run_shared_members},
          },
  };
}

}  // namespace korvella::cli
