/*
 * Builds the whole `org` command tree as one nested CommandSpec value. define_org lists the
 * top-level commands and places the member, invite and billing groups among them; helpers build
 * those groups and the repeated id and seats arguments. Each argument points at a member of the
 * record its handler takes, so tree, records and handlers have to change together. Nothing is
 * executed and no state is kept here.
 */
#include "cli/commands/org/org_commands.hpp"

namespace korvella::cli {
namespace {

// Shared by `member add` and `invite create`, which both set default_value to "member"; changing
// the default means editing this text and both specs. `member role` has its own help because its
// role is required.
constexpr std::string_view k_role_default_help = "\"member\" (default) or \"admin\"";

// A template because each record has its own id member: &OrgMemberAddArgs::id deduces Args as
// OrgMemberAddArgs, &OrgPlanArgs::id as OrgPlanArgs. The id thus keeps the same required,
// positional form across the tree, and only the field and the help vary.
template <class Args>
ArgSpec org_id_arg(std::string Args::*field, std::string_view help = "The organization id") {
  return {.id = "id", .field = field, .help = help, .value_name = "ID", .positional = true, .required = true};
}

// For commands whose sole argument is the organization id. The field is fixed to OrgIdArgs::id, so
// the handler has to be one that takes OrgIdArgs; a command with a further option, such as `plan`
// with its refresh flag, needs its own record and a written-out spec.
CommandSpec org_id_command(std::string_view name, std::string_view about, CommandHandler handler,
                           std::string_view help = "The organization id") {
  // Callers pass string literals, which live for the whole program, so the views stay valid after
  // this returns.
  return {.name = name, .about = about, .args = {org_id_arg(&OrgIdArgs::id, help)}, .handler = handler};
}

// Demoting and removing have different effects on keys, and the texts must keep saying so. A
// demoted admin keeps the organization key until `org rotate-key` runs. `rm` re-keys the projects
// unless no_rotate is set, and that bool starts as false, so re-keying is the default.
CommandSpec member_commands() {
  // In `role` and `rm` both ids are positional, organization first and user second, while email
  // and role are named options. `add` fills in "member" when no role is given; `role` demands one.
  return CommandSpec{
      .name = "member",
      .about = "Members: list, add, change role, remove",
      .subcommands =
          {
              org_id_command("list", "List the organization's members", &run_org_member_list),
              {.name = "add",
               .about = "Add an EXISTING Korvella account by email. An admin also receives the organization key",
               .args = {org_id_arg(&OrgMemberAddArgs::id),
                        {.id = "email",
                         .field = &OrgMemberAddArgs::email,
                         .help = "The account email to add",
                         .value_name = "EMAIL",
                         .required = true},
                        {.id = "role",
                         .field = &OrgMemberAddArgs::role,
                         .help = k_role_default_help,
                         .value_name = "ROLE",
                         .default_value = "member"}},
               .handler = &run_org_member_add},
              {.name = "role",
               .about = "Change a member's role by user id. A promotion seals them the organization key; a "
                        "demotion does NOT take it back (use `org rotate-key`)",
               .args = {org_id_arg(&OrgMemberRoleArgs::id),
                        {.id = "user_id",
                         .field = &OrgMemberRoleArgs::user_id,
                         .help = "The member's user id",
                         .value_name = "USER_ID",
                         .positional = true,
                         .required = true},
                        {.id = "role",
                         .field = &OrgMemberRoleArgs::role,
                         .help = "\"member\" or \"admin\"",
                         .value_name = "ROLE",
                         .required = true}},
               .handler = &run_org_member_role},
              {.name = "rm",
               .about = "Remove a member and re-key the organization's projects so they cannot read future content",
               .args = {org_id_arg(&OrgMemberRmArgs::id),
                        {.id = "user_id",
                         .field = &OrgMemberRmArgs::user_id,
                         .help = "The member's user id",
                         .value_name = "USER_ID",
                         .positional = true,
                         .required = true},
                        {.id = "no_rotate",
                         .field = &OrgMemberRmArgs::no_rotate,
                         .help = "Cut access only: skip the project re-keying (leaves the ex-member able to read "
                                 "future content of any project key they already copied)"}},
               .handler = &run_org_member_rm},
          },
  };
}

// An invitation goes through `create`, then `claim` by the invitee, then `seal` by an admin. The
// ids differ between commands: `create` and `list` take the organization, `rm` takes the
// invitation alone, and `claim` has no argument because its token must stay out of shell history.
CommandSpec invite_commands() {
  // `expires` and `org` set neither required nor a default, and their fields are std::optional, so
  // an omitted value differs from an empty string. For `seal`, omitting `org` leaves the sweep
  // unrestricted.
  return CommandSpec{
      .name = "invite",
      .about = "Invitations for people who do not have a Korvella account yet",
      .subcommands =
          {
              {.name = "create",
               .about = "Invite someone by email (they sign up, claim, then an admin seals)",
               .args = {org_id_arg(&OrgInviteCreateArgs::id),
                        {.id = "email",
                         .field = &OrgInviteCreateArgs::email,
                         .help = "The invitee's email",
                         .value_name = "EMAIL",
                         .required = true},
                        {.id = "role",
                         .field = &OrgInviteCreateArgs::role,
                         .help = k_role_default_help,
                         .value_name = "ROLE",
                         .default_value = "member"},
                        {.id = "expires",
                         .field = &OrgInviteCreateArgs::expires,
                         .help = "Optional ISO-8601 expiry",
                         .value_name = "TIMESTAMP"}},
               .handler = &run_org_invite_create},
              org_id_command("list", "List the organization's outstanding invitations", &run_org_invite_list),
              {.name = "claim",
               .about = "Claim an invitation you received. The token comes from stdin or --content-file (it is a "
                        "bearer credential and must never land in shell history)",
               .handler = &run_org_invite_claim},
              {.name = "seal",
               .about = "Complete every claimed invitation awaiting your seal (optionally for one organization)",
               .args = {{.id = "org",
                         .field = &OrgInviteSealArgs::org,
                         .help = "Restrict the sweep to this organization id",
                         .value_name = "ORG_ID"}},
               .handler = &run_org_invite_seal},
              {.name = "rm",
               .about = "Revoke an outstanding invitation",
               .args = {{.id = "invite_id",
                         .field = &OrgInviteRmArgs::invite_id,
                         .help = "The invitation id",
                         .value_name = "INVITE_ID",
                         .positional = true,
                         .required = true}},
               .handler = &run_org_invite_rm},
          },
  };
}

// Used by `checkout` and `resume`, which share OrgOptionalSeatsArgs. With neither required nor a
// default set, an omitted count stays an empty optional instead of becoming a number such as 0;
// for `resume` that stands for the current count.
ArgSpec optional_seats(std::string_view help) {
  return {.id = "seats", .field = &OrgOptionalSeatsArgs::seats, .help = help, .value_name = "COUNT"};
}

// `seats` declares its own count instead of calling optional_seats because it fills OrgSeatsArgs,
// whose member is a plain integer. The handler reads it without a presence check, so dropping
// required here would let the record's initial 0 through as the target.
CommandSpec billing_commands() {
  // Confirmation is not declared in the spec: the handlers for seats, downgrade and resume ask for
  // it.
  return CommandSpec{
      .name = "billing",
      .about = "Billing: seats, hosted checkout/portal links, downgrade, resume",
      .subcommands =
          {
              {.name = "seats",
               .about = "Change the purchased seat count",
               .args = {org_id_arg(&OrgSeatsArgs::id),
                        {.id = "seats",
                         .field = &OrgSeatsArgs::seats,
                         .help = "The target seat count",
                         .value_name = "COUNT",
                         .required = true}},
               .handler = &run_org_billing_seats},
              {.name = "checkout",
               .about = "Print a hosted Stripe Checkout link to start or resize the subscription",
               .args = {org_id_arg(&OrgOptionalSeatsArgs::id), optional_seats("Seats to buy")},
               .handler = &run_org_billing_checkout},
              org_id_command("portal", "Print a hosted Stripe Billing-Portal link (payment method, invoices, "
                                       "cancellation)",
                             &run_org_billing_portal),
              org_id_command("downgrade", "Return to the free plan at the end of the period already paid for",
                             &run_org_billing_downgrade),
              {.name = "resume",
               .about = "Undo a scheduled downgrade, optionally renewing at a different seat count",
               .args = {org_id_arg(&OrgOptionalSeatsArgs::id),
                        optional_seats("Renew at this seat count instead of the current one")},
               .handler = &run_org_billing_resume},
          },
  };
}

}  // namespace

// The three groups are nested by calling their helpers in place, so moving an entry reorders the
// tree and calls for the same change in the order given in the header.
CommandSpec define_org() {
  // `add` takes no id because the organization does not exist yet. `avatar` accepts clear together
  // with a color or glyph, and its handler lets clear win, so both fields are still cleared.
  // `rename` lists only the id, since its handler reads the new name from the content input before
  // the gated write.
  return CommandSpec{
      .name = "org",
      .about = "Organization administration: create orgs, manage members, invitations, plan and billing",
      .aliases = {"orgs"},
      .subcommands =
          {
              {.name = "list",
               .about = "List your organizations (names decrypted locally when you hold the org key)",
               .handler = &run_org_list},
              org_id_command("get", "Show one organization", &run_org_get, "The organization id (UUID)"),
              {.name = "add",
               .about = "Create an organization: mints its key on this device, seals it to you, and prints a "
                        "12-word recovery phrase ONCE. The name comes from stdin or --content-file",
               .args = {{.id = "color",
                         .field = &OrgAddArgs::color,
                         .help = "Avatar palette token (plaintext presentation metadata)",
                         .value_name = "TOKEN"},
                        {.id = "glyph",
                         .field = &OrgAddArgs::glyph,
                         .help = "Avatar glyph \u2014 an emoji or 1-2 characters (plaintext presentation metadata)",
                         .value_name = "GLYPH"}},
               .handler = &run_org_add},
              org_id_command("rename", "Rename an organization (new name from stdin or --content-file). Admin-only",
                             &run_org_rename),
              {.name = "avatar",
               .about = "Set or clear the organization avatar (plaintext presentation metadata)",
               .args = {org_id_arg(&OrgAvatarArgs::id),
                        {.id = "color", .field = &OrgAvatarArgs::color, .value_name = "TOKEN"},
                        {.id = "glyph", .field = &OrgAvatarArgs::glyph, .value_name = "GLYPH"},
                        {.id = "clear", .field = &OrgAvatarArgs::clear, .help = "Clear both avatar fields"}},
               .handler = &run_org_avatar},
              org_id_command("rm", "Permanently delete an organization (founding owner only; refused while it owns "
                                   "projects)",
                             &run_org_rm),
              org_id_command("leave", "Leave an organization you belong to (the owner cannot leave their own)",
                             &run_org_leave),
              member_commands(),
              {.name = "directory",
               .about = "Search the organization directory by display name",
               .args = {org_id_arg(&OrgDirectoryArgs::id),
                        {.id = "query",
                         .field = &OrgDirectoryArgs::query,
                         .help = "The search text",
                         .value_name = "TEXT",
                         .required = true}},
               .handler = &run_org_directory},
              invite_commands(),
              {.name = "plan",
               .about = "Show the organization's plan: tier, seats, pooled storage",
               .args = {org_id_arg(&OrgPlanArgs::id),
                        {.id = "refresh",
                         .field = &OrgPlanArgs::refresh,
                         .help = "Re-reconcile with the billing provider instead of reading the cached state"}},
               .handler = &run_org_plan},
              billing_commands(),
              org_id_command("rotate-key",
                             "Rotate the organization key: re-seal it to the current admins, re-gate every org "
                             "project, and purge the old one. The only way to actually revoke a demoted admin. "
                             "Issues a NEW recovery phrase (the previous one stops working)",
                             &run_org_rotate_key),
          },
  };
}

}  // namespace korvella::cli
