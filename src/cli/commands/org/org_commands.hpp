/*
 * Contract between the `org` command tree and its handlers. The tree names members of the plain
 * records here as the targets of its arguments, and each handler receives the global flags plus at
 * most one record. A std::optional member marks an argument that may be left out; the records
 * validate nothing themselves.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The argument records of the `org` tree. Names and invitation tokens are
// content and never arguments: the handlers read them from stdin or
// --content-file.
struct OrgIdArgs {
  std::string id;
};
struct OrgAddArgs {
  std::optional<std::string> color;
  std::optional<std::string> glyph;
};
struct OrgAvatarArgs {
  std::string id;
  std::optional<std::string> color;
  std::optional<std::string> glyph;
  // Wins over color and glyph: when set, the handler passes both on as empty.
  bool clear = false;
};
struct OrgDirectoryArgs {
  std::string id;
  std::string query;
};
struct OrgPlanArgs {
  std::string id;
  bool refresh = false;
};
struct OrgMemberAddArgs {
  std::string id;
  std::string email;
  // The command spec supplies "member" when the option is omitted; the record itself starts with
  // an empty string.
  std::string role;
};
struct OrgMemberRoleArgs {
  std::string id;
  std::string user_id;
  std::string role;
};
struct OrgMemberRmArgs {
  std::string id;
  std::string user_id;
  bool no_rotate = false;
};
struct OrgInviteCreateArgs {
  std::string id;
  std::string email;
  std::string role;
  std::optional<std::string> expires;
};
struct OrgInviteSealArgs {
  // Empty means the sweep is not limited to one organization.
  std::optional<std::string> org;
};
struct OrgInviteRmArgs {
  std::string invite_id;
};
struct OrgSeatsArgs {
  std::string id;
  // The 0 is only an initial value, since the command spec makes this argument required.
  std::int32_t seats = 0;
};
struct OrgOptionalSeatsArgs {
  std::string id;
  std::optional<std::int32_t> seats;
};

// `org` (alias `orgs`) with list, get, add, rename, avatar, rm, leave, member,
// directory, invite, plan, billing and rotate-key, in that order.
CommandSpec define_org();

ExitResult run_org_list(const GlobalArgs& globals);
ExitResult run_org_get(const GlobalArgs& globals, const OrgIdArgs& args);
// A dry run reads the name, prints the planned creation and returns before a session is opened.
ExitResult run_org_add(const GlobalArgs& globals, const OrgAddArgs& args);
ExitResult run_org_rename(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_avatar(const GlobalArgs& globals, const OrgAvatarArgs& args);
ExitResult run_org_rm(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_leave(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_directory(const GlobalArgs& globals, const OrgDirectoryArgs& args);
ExitResult run_org_plan(const GlobalArgs& globals, const OrgPlanArgs& args);
// Outside a dry run, an unattended call without --yes is refused before the session opens. A
// finalize error is returned only after the outcome and the new phrase have been printed.
ExitResult run_org_rotate_key(const GlobalArgs& globals, const OrgIdArgs& args);

ExitResult run_org_member_list(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_member_add(const GlobalArgs& globals, const OrgMemberAddArgs& args);
ExitResult run_org_member_role(const GlobalArgs& globals, const OrgMemberRoleArgs& args);
ExitResult run_org_member_rm(const GlobalArgs& globals, const OrgMemberRmArgs& args);

ExitResult run_org_invite_create(const GlobalArgs& globals, const OrgInviteCreateArgs& args);
ExitResult run_org_invite_list(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_invite_claim(const GlobalArgs& globals);
ExitResult run_org_invite_seal(const GlobalArgs& globals, const OrgInviteSealArgs& args);
ExitResult run_org_invite_rm(const GlobalArgs& globals, const OrgInviteRmArgs& args);

ExitResult run_org_billing_seats(const GlobalArgs& globals, const OrgSeatsArgs& args);
ExitResult run_org_billing_checkout(const GlobalArgs& globals, const OrgOptionalSeatsArgs& args);
ExitResult run_org_billing_portal(const GlobalArgs& globals, const OrgIdArgs& args);
ExitResult run_org_billing_downgrade(const GlobalArgs& globals, const OrgIdArgs& args);
// Shares its record with checkout, so a change to OrgOptionalSeatsArgs affects both.
ExitResult run_org_billing_resume(const GlobalArgs& globals, const OrgOptionalSeatsArgs& args);

}  // namespace korvella::cli
