/*
 * Describes four commands as data: sharing a calendar's availability, and accepting, blocking or
 * unblocking as a recipient. The specs come back as a flat list, each with its own handler and
 * only required positional arguments. Accept and block fill the same struct, since both act on a
 * grant id, while unblock has its own struct for a block id.
 */
#include "cli/commands/share/share_response_commands.hpp"

#include "cli/commands/share/share_commands.hpp"

namespace korvella::cli {
namespace {

// Kept apart from the spec only for its length. The adjacent literals join into one string, so
// each piece must carry its own space at the seam.
constexpr std::string_view k_calendar_about =
    "Share a CALENDAR's free/busy availability with a person by email (KV-141, design \u00a74.5 Tier 1). This "
    "shares the start/end/status windows ONLY (already plaintext metadata) \u2014 NO content key is shared, so "
    "there is no role and no agent target (the web exposes only this free/busy tier for calendars). The member "
    "accepts it like any other share. The email is plaintext metadata (argv-safe). Applies immediately unless "
    "--dry-run";

}  // namespace

// The id kinds are not interchangeable: `block` takes the grant id of an incoming share, but
// undoing it with `unblock` takes the id of the block that resulted, which `share blocks` lists.
std::vector<CommandSpec> share_response_specs() {
  // Positional arguments are typed in the order they are declared, so `calendar` expects the
  // calendar id first and the email second; swapping the two entries would change the command
  // line.
  return {
      {.name = "calendar",
       .about = k_calendar_about,
       .args = {{.id = "calendar_id",
                 .field = &ShareCalendarArgs::calendar_id,
                 .help = "The calendar id (UUID; from `calendars list`)",
                 .positional = true,
                 .required = true},
                {.id = "member_email",
                 .field = &ShareCalendarArgs::member_email,
                 .help = "The member's account email. (Field id is `member_email`, distinct from the global "
                         "`--email` account flag.)",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_calendar},
      {.name = "accept",
       .about = "Accept an incoming invitation by grant id (a plain POST; the resource becomes readable)",
       .args = {{.id = "grant_id",
                 .field = &ShareGrantIdArgs::grant_id,
                 .help = "The grant id (UUID)",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_accept},
      {.name = "block",
       .about = "Decline-and-block the sender of an incoming grant by grant id (their future shares are "
                "refused). Reversible with `share unblock`",
       .args = {{.id = "grant_id",
                 .field = &ShareGrantIdArgs::grant_id,
                 .help = "The incoming grant id (UUID)",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_block},
      {.name = "unblock",
       .about = "Lift one of your blocks by BLOCK id (from `share blocks`) so that sender can share again",
       .args = {{.id = "block_id",
                 .field = &ShareBlockIdArgs::block_id,
                 .help = "The block id (UUID)",
                 .positional = true,
                 .required = true}},
       .handler = &run_share_unblock},
  };
}

}  // namespace korvella::cli
