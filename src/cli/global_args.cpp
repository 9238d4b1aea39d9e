/*
 * Declares the global flags as a table, one entry per GlobalArgs member, which other code reads to
 * find out what to accept and where to store it. Each entry pairs an id with a pointer to the
 * member it fills, so the struct and the table have to change together. The entries for bool
 * members carry no value name, while those for optional members name the value they take.
 */
#include "cli/global_args.hpp"

namespace korvella::cli {

// Gives a reference to one shared vector, so pointers to its entries stay good until static
// objects are destroyed at exit.
const std::vector<ArgSpec>& global_arg_specs() {
  // Built on the first call, which C++ makes safe across threads. The designated initializers have
  // to follow the member order of ArgSpec, or the table does not compile.
  static const std::vector<ArgSpec> specs = {
      {.id = "json",
       .field = &GlobalArgs::json,
       .help = "Emit machine-readable JSON instead of human-readable tables",
       .global = true},
      {.id = "dry_run",
       .field = &GlobalArgs::dry_run,
       .help = "Show what would change without applying it",
       .global = true},
      {.id = "yes",
       .field = &GlobalArgs::yes,
       .help =
           "Skip the confirmation prompt of destructive operations (required for them when stdin is not a "
           "terminal)",
       .short_name = 'y',
       .global = true},
      {.id = "quiet",
       .field = &GlobalArgs::quiet,
       .help = "Print only the count instead of rendering rows — never materializes titles to stdout",
       .short_name = 'q',
       .global = true},
      {.id = "api_url",
       .field = &GlobalArgs::api_url,
       .help = "API base URL (overrides KORVELLA_API_URL)",
       .value_name = "URL",
       .global = true},
      {.id = "email",
       .field = &GlobalArgs::email,
       .help = "Account email (overrides KORVELLA_EMAIL)",
       .value_name = "EMAIL",
       .global = true},
      {.id = "agent",
       .field = &GlobalArgs::agent,
       .help =
           "Run as one of your AGENTS (KV-11 S6): authenticate with that agent's local token + key instead "
           "of "
           "the account password, so it sees ONLY what you have granted it — and, where you granted it "
           "editor/commenter, writes that shared content too (via the member re-key path). Pass the agent id "
           "(`korvella agent list`). Overrides KORVELLA_AGENT_PROFILE. Opt-in — omit to run as yourself (the "
           "default)",
       .value_name = "AGENT_ID",
       .global = true},
      {.id = "content_file",
       .field = &GlobalArgs::content_file,
       .help =
           "Read write-command content from this UTF-8 file instead of stdin. The path may appear in process "
           "listings, but the encrypted content never does. Useful when a shell cannot pipe Unicode reliably "
           "(notably Windows PowerShell 5.1)",
       .value_name = "PATH",
       .non_empty = true,
       .global = true},
  };
  return specs;
}

}  // namespace korvella::cli
