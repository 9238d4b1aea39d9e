/*
 * Describes the `link` command and its four subcommands as data: each argument entry ties an id to
 * a member of an argument struct, and each subcommand names the handler that receives that struct.
 * share_link_specs builds the whole tree in one initializer, with task_id_arg supplying the entry
 * that create and list have in common. share_origin_help supplies the one help text put together
 * at run time; the other texts are string literals.
 */
#include "cli/commands/share/share_link_commands.hpp"

#include <fmt/format.h>

#include <string>

#include "base/build_info.hpp"
#include "cli/commands/share/share_commands.hpp"

namespace korvella::cli {
namespace {

// The caller passes the member to fill, because create and list keep their task id in different
// structs while the id, help text and required flag stay the same.
ArgSpec task_id_arg(ArgField field) {
  return {.id = "task_id", .field = field, .help = "The task id (UUID)", .positional = true, .required = true};
}

}  // namespace

// Made once: a spec keeps only a view of its help text.
std::string_view share_origin_help() {
  // Static storage keeps the characters alive until the program ends; with a plain local string
  // the returned view would dangle as soon as the function returned.
  static const std::string help =
      fmt::format("Override the app origin used to build the URL (default {})", build::k_web_origin);
  return help;
}

// The outer braces make the vector and the inner ones its single CommandSpec. `link` has no
// handler of its own, only subcommands. Within a subcommand, the field pointers must name the
// struct its handler takes, so changing a handler's argument type means changing its entries here
// too.
std::vector<CommandSpec> share_link_specs() {
  return {{
      .name = "link",
      .about = "Public read-only links (cl\u00e9-fragment, WI-154): create / list / revoke / read. The link's RK is "
               "wrapped under a fragment key that rides only the URL hash (zero server escrow)",
      .subcommands =
          {
              {.name = "create",
               .about = "Create a public read-only link for an ALREADY-shared task (its resource key must exist). "
                        "Prints the link URL; the fragment key rides the `#` hash and never reaches the server. "
                        "Applies unless --dry-run",
               .args = {task_id_arg(&ShareLinkCreateArgs::task_id),
                        {.id = "expires_at",
                         .field = &ShareLinkCreateArgs::expires_at,
                         .help = "Optional expiry (ISO-8601, e.g. 2026-07-01T00:00:00Z)"},
                        {.id = "max_views",
                         .field = &ShareLinkCreateArgs::max_views,
                         .help = "Optional maximum view count"},
                        {.id = "origin", .field = &ShareLinkCreateArgs::origin, .help = share_origin_help()}},
               .handler = &run_share_link_create},
              {.name = "list",
               .about = "List a task's public links (metadata only \u2014 never the token or the fragment key)",
               .args = {task_id_arg(&ShareLinkTaskArgs::task_id)},
               .handler = &run_share_link_list},
              {.name = "revoke",
               .about = "Revoke a public link by id (readers then get 404). Applies unless --dry-run",
               .args = {{.id = "link_id",
                         .field = &ShareLinkRevokeArgs::link_id,
                         .help = "The link id (UUID)",
                         .positional = true,
                         .required = true}},
               .handler = &run_share_link_revoke},
              {.name = "read",
               .about = "Read + decrypt a public link. ANONYMOUS (no account). The fragment key is read from STDIN "
                        "(never argv); the token is the URL `#t=` value",
               .args = {{.id = "token",
                         .field = &ShareLinkReadArgs::token,
                         .help = "The link's raw token (from the URL `#t=`)",
                         .positional = true,
                         .required = true}},
               .handler = &run_share_link_read},
          },
  }};
}

}  // namespace korvella::cli
