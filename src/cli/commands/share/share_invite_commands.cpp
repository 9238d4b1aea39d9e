/*
 * Declares `share invite` and its four subcommands as data, each with its handler. An invitation
 * passes between two people: the owner runs `create` and sends the printed URL, the invitee signs
 * in and runs `claim`, then the owner finds the invite id with `list` and gives it to `seal`. Only
 * that last step hands over the task's key, so a claimed invite brings no key until the owner
 * acts.
 */
#include "cli/commands/share/share_invite_commands.hpp"

namespace korvella::cli {

// Returns a list of one entry, `invite`, so that define_share can append it like the other topics.
// The four commands sit below it and keep the order written here, since define_share sorts the top
// level only. The token of `claim` is not marked required, because read_invite_token fetches it
// when it is absent. `list` has no arguments, so its handler takes the global flags alone.
std::vector<CommandSpec> share_invite_specs() {
  return {{
      .name = "invite",
      .about = "Non-user invitations (deferred-seal, WI-155): create / list / seal / claim. The RK is sealed to the "
               "invitee only once they sign up + claim (zero escrow until then)",
      .subcommands =
          {
              {.name = "create",
               .about = "Invite a non-user EMAIL to an already-shared task. Prints the claim URL to send them. "
                        "Applies unless --dry-run",
               .args = {{.id = "task_id",
                         .field = &ShareInviteCreateArgs::task_id,
                         .help = "The task id (UUID)",
                         .positional = true,
                         .required = true},
                        {.id = "invitee_email",
                         .field = &ShareInviteCreateArgs::invitee_email,
                         .help = "The invitee's email. (Field id is `invitee_email`, distinct from the global "
                                 "`--email` account flag.)",
                         .positional = true,
                         .required = true},
                        {.id = "role",
                         .field = &ShareInviteCreateArgs::role,
                         .help = "The role to grant once sealed",
                         .default_value = "viewer"},
                        {.id = "expires_at",
                         .field = &ShareInviteCreateArgs::expires_at,
                         .help = "Optional expiry (ISO-8601)"},
                        {.id = "origin", .field = &ShareInviteCreateArgs::origin, .help = share_origin_help()}},
               .handler = &run_share_invite_create},
              {.name = "list",
               .about = "List your claimed-but-unsealed invites (awaiting the deferred seal)",
               .handler = &run_share_invite_list},
              {.name = "seal",
               .about = "Complete the deferred seal for a claimed invite (seals the RK + role to the claimer's key)",
               .args = {{.id = "invite_id",
                         .field = &ShareInviteSealArgs::invite_id,
                         .help = "The invite id (from `share invite list`)",
                         .positional = true,
                         .required = true}},
               .handler = &run_share_invite_seal},
              {.name = "claim",
               .about = "INVITEE: claim an invitation token after signing in. Returns the now-reachable resource id",
               .args = {{.id = "token",
                         .field = &ShareInviteClaimArgs::token,
                         .help = "The invite's raw token (from the URL `?invite=`); left out, it is read from "
                                 "stdin or a hidden prompt",
                         .positional = true}},
               .handler = &run_share_invite_claim},
          },
  }};
}

}  // namespace korvella::cli
