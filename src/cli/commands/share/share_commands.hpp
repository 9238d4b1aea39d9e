#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "cli/command_spec.hpp"
#include "core/view/sharing_views.hpp"

namespace korvella::cli {

// The role of a share as the command line gives it.
enum class ShareRoleArg { viewer, commenter, editor };
std::span<const ChoiceName<ShareRoleArg>> choice_names(ShareRoleArg);
core::view::ShareRole share_role_of(ShareRoleArg role);

// `share`: its subcommands come from one list per topic, put in help order
// (grants, task, project, calendar, role, revoke, accept, block, unblock,
// blocks, link, invite).
CommandSpec define_share();
// `shared`: `members`.
CommandSpec define_shared();

// The --origin help of `share link create` and `share invite create`, naming
// the built-in web-app origin.
std::string_view share_origin_help();

// The per-topic lists, each declared beside its handlers.
std::vector<CommandSpec> share_link_specs();
std::vector<CommandSpec> share_invite_specs();
std::vector<CommandSpec> share_response_specs();
std::vector<CommandSpec> share_listing_specs();
std::vector<CommandSpec> share_grant_specs();

}  // namespace korvella::cli
