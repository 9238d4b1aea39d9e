#include "cli/global_args.hpp"

#include "cli/parsed_command.hpp"

namespace korvella::cli {

const std::vector<ArgSpec>& global_arg_specs() {
  static const std::vector<ArgSpec> specs = {
      {.id = "json",
       .kind = ArgKind::flag,
       .help = "Emit machine-readable JSON instead of human-readable tables",
       .global = true},
      {.id = "dry_run",
       .kind = ArgKind::flag,
       .help = "Show what would change without applying it",
       .global = true},
      {.id = "yes",
       .kind = ArgKind::flag,
       .help =
           "Skip the confirmation prompt of destructive operations (required for them when stdin is not a "
           "terminal)",
       .short_name = 'y',
       .global = true},
      {.id = "quiet",
       .kind = ArgKind::flag,
       .help = "Print only the count instead of rendering rows — never materializes titles to stdout",
       .short_name = 'q',
       .global = true},
      {.id = "api_url",
       .help = "API base URL (overrides KORVELLA_API_URL)",
       .value_name = "URL",
       .global = true},
      {.id = "email",
       .help = "Account email (overrides KORVELLA_EMAIL)",
       .value_name = "EMAIL",
       .global = true},
      {.id = "agent",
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

GlobalArgs read_global_args(const ParsedCommand& values) {
  GlobalArgs g;
  g.json = values.flag("json");
  g.dry_run = values.flag("dry_run");
  g.yes = values.flag("yes");
  g.quiet = values.flag("quiet");
  g.api_url = values.text("api_url");
  g.email = values.text("email");
  g.agent = values.text("agent");
  if (auto path = values.text("content_file")) g.content_file = std::filesystem::path(*path);
  return g;
}

}  // namespace korvella::cli
