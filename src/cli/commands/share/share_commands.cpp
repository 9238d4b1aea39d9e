/*
 * Joins the per-topic subcommand lists into the one `share` command and maps the command line's
 * roles to the core ones for the handlers. define_share appends the five lists, then sorts the
 * whole by each name's place in k_share_order, so the order of the appends does not decide where a
 * listed name stands in the help.
 */
#include "cli/commands/share/share_commands.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

#include "cli/commands/share/share_listing_commands.hpp"

namespace korvella::cli {
namespace {

constexpr ChoiceName<ShareRoleArg> k_role_names[] = {
    {ShareRoleArg::viewer, "viewer", "Read-only"},
    {ShareRoleArg::commenter, "commenter", "Read + comment"},
    {ShareRoleArg::editor, "editor", "Read + comment + edit the title/details"},
};

// Help order of the `share` subcommands, whichever topic list declares each.
constexpr std::array<std::string_view, 12> k_share_order = {
    "grants", "task", "project", "calendar", "role", "revoke", "accept", "block", "unblock", "blocks", "link",
    "invite"};

// Gives a name's index in k_share_order: "grants" is 0, "invite" is 11. A name missing from that
// list gets 12, the end position, and so sorts after the listed ones instead of failing.
std::size_t order_of(std::string_view name) {
  return static_cast<std::size_t>(std::find(k_share_order.begin(), k_share_order.end(), name) -
                                  k_share_order.begin());
}

void append(std::vector<CommandSpec>& to, std::vector<CommandSpec> from) {
  std::move(from.begin(), from.end(), std::back_inserter(to));
}

}  // namespace

std::span<const ChoiceName<ShareRoleArg>> choice_names(ShareRoleArg) { return k_role_names; }

core::view::ShareRole share_role_of(ShareRoleArg role) {
  switch (role) {
    case ShareRoleArg::viewer:
      return core::view::ShareRole::viewer;
    case ShareRoleArg::commenter:
      return core::view::ShareRole::commenter;
    case ShareRoleArg::editor:
      return core::view::ShareRole::editor;
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast; it falls
  // back to the read-only role.
  return core::view::ShareRole::viewer;
}

CommandSpec define_share() {
  std::vector<CommandSpec> subcommands;
  append(subcommands, share_listing_specs());
  append(subcommands, share_grant_specs());
  append(subcommands, share_response_specs());
  append(subcommands, share_link_specs());
  append(subcommands, share_invite_specs());
  // Stable, so that unlisted names, which tie at 12, keep the order in which they were appended.
  std::stable_sort(subcommands.begin(), subcommands.end(), [](const CommandSpec& a, const CommandSpec& b) {
    return order_of(a.name) < order_of(b.name);
  });
  return CommandSpec{
      .name = "share",
      .about = "Sharing: list grants, accept an invitation, and block/unblock incoming senders",
      .subcommands = std::move(subcommands),
  };
}

}  // namespace korvella::cli
