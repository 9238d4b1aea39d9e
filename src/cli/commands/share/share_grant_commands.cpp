/*
 * Declares `share task`, `share project`, `share role` and `share revoke` as data: help text,
 * arguments and handler. Each argument names a member of the handler's argument struct, which is
 * how a parsed value reaches the handler. The choice between an email and an agent is not
 * expressed in the table and is left to the handlers.
 */
#include "cli/commands/share/share_grant_commands.hpp"

namespace korvella::cli {
namespace {

// The viewer default stated here is also set by the role argument's default_value and by the
// initializer in ShareTaskArgs; the three must agree.
constexpr std::string_view k_task_about =
    "Share a single TASK with a person (by email) OR one of your own agents (--member-agent, KV-11 S5b) as "
    "viewer/commenter/editor. Mints + seals the task's resource key to the grantee, re-keys the task's content "
    "under it on the first share, and issues the owner-signed grant. The email / agent id is plaintext metadata "
    "(argv-safe); the role defaults to viewer. Applies immediately unless --dry-run";
// The refusal of recurring content is stated again in the note a dry run prints, so a change to
// that rule has to reach both texts.
constexpr std::string_view k_project_about =
    "Share a whole PROJECT (and its tasks) with a person (by email) OR one of your own agents (--member-agent, "
    "KV-11 S5b) as viewer/commenter/editor (WI-191 layered hierarchy). Mints the project key RK_P, re-seals the "
    "project + section names under it, wraps each task's leaf key RK_T under RK_P, and issues the owner-signed "
    "grant. Projects containing recurring tasks or subtasks are refused; remove or disable recurrence before "
    "sharing. The email / agent id is plaintext metadata (argv-safe); the role defaults to viewer. Applies "
    "immediately unless --dry-run";
// Both arguments of this command are required: a silent viewer default could lower an editor
// unasked.
constexpr std::string_view k_role_about =
    "Change an already-accepted member's role on a grant YOU issued (re-signs + re-seals the role in place; no "
    "re-key). Operates by grant id (from `share grants`). Applies immediately unless --dry-run";
// `--yes` does not cover every case: when the revocation would also give back a project door lost
// earlier, run_share_revoke refuses under `--yes`, because that step needs a typed y.
constexpr std::string_view k_revoke_about =
    "Revoke a share grant by id (KV-142): end a member's access (as owner) or leave a share (as member). For a "
    "single-RK task/project grant the resource key is then ROTATED so the ex-member cannot read content written "
    "AFTER their departure (forward secrecy). A free/busy calendar grant has no key to rotate. NOTE: a resource "
    "with recurring content is revoked but NOT rotated from the CLI yet (rotate it from the web) — see the "
    "command output. DESTRUCTIVE: prompts for confirmation unless --yes / --dry-run";

// Shared by `task` and `project`. The argument is not marked required, because an agent can stand
// in for the person; leaving out both is caught by chosen_target in the handlers.
constexpr std::string_view k_email_help =
    "The member's account email. Omit when sharing to an agent with --member-agent. (Field id is "
    "`member_email`, distinct from the global `--email` account flag.)";
// The exclusion is enforced by chosen_target, which fails when both fields hold a value, even a
// blank one.
constexpr std::string_view k_agent_help =
    "Share to one of YOUR agents (KV-11 S5b) instead of a person — pass the agent id (see `agent list`). "
    "Mutually exclusive with the email argument";

}  // namespace

// For `share task T --member-agent A`, task_id is T, member_agent is A, member_email stays empty
// and role takes "viewer", so chosen_target picks the agent. The default_value strings must be
// spelled as in k_role_names. A subcommand added here also needs a place in k_share_order, or it
// is listed after all the named ones.
std::vector<CommandSpec> share_grant_specs() {
  return {
      {.name = "task",
       .about = k_task_about,
       .args = {{.id = "task_id",
                 .field = &ShareTaskArgs::task_id,
                 .help = "The task id (UUID)",
                 .value_name = "TASK_ID",
                 .positional = true,
                 .required = true},
                {.id = "member_email",
                 .field = &ShareTaskArgs::member_email,
                 .help = k_email_help,
                 .value_name = "MEMBER_EMAIL",
                 .positional = true},
                {.id = "member_agent",
                 .field = &ShareTaskArgs::member_agent,
                 .help = k_agent_help,
                 .value_name = "MEMBER_AGENT"},
                {.id = "role",
                 .field = &ShareTaskArgs::role,
                 .help = "The role to grant",
                 .value_name = "ROLE",
                 .default_value = "viewer"}},
       .handler = &run_share_task},
      {.name = "project",
       .about = k_project_about,
       .args = {{.id = "project_id",
                 .field = &ShareProjectArgs::project_id,
                 .help = "The project id (UUID)",
                 .value_name = "PROJECT_ID",
                 .positional = true,
                 .required = true},
                {.id = "member_email",
                 .field = &ShareProjectArgs::member_email,
                 .help = k_email_help,
                 .value_name = "MEMBER_EMAIL",
                 .positional = true},
                {.id = "member_agent",
                 .field = &ShareProjectArgs::member_agent,
                 .help = k_agent_help,
                 .value_name = "MEMBER_AGENT"},
                {.id = "role",
                 .field = &ShareProjectArgs::role,
                 .help = "The role to grant",
                 .value_name = "ROLE",
                 .default_value = "viewer"}},
       .handler = &run_share_project},
      {.name = "role",
       .about = k_role_about,
       .args = {{.id = "grant_id",
                 .field = &ShareRoleArgs::grant_id,
                 .help = "The grant id you own (UUID; from `share grants`)",
                 .value_name = "GRANT_ID",
                 .positional = true,
                 .required = true},
                {.id = "role",
                 .field = &ShareRoleArgs::role,
                 .help = "The new role",
                 .value_name = "ROLE",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_role},
      {.name = "revoke",
       .about = k_revoke_about,
       .args = {{.id = "grant_id",
                 .field = &ShareRevokeArgs::grant_id,
                 .help = "The grant id (UUID; from `share grants`)",
                 .value_name = "GRANT_ID",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_revoke},
  };
}

}  // namespace korvella::cli
