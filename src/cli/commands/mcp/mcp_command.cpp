#include "cli/commands/mcp/mcp_command.hpp"

#include <iostream>

#include "base/diagnostics.hpp"
#include "cli/session_access.hpp"
#include "mcp/server_start.hpp"

namespace korvella::cli {
namespace {

// Every failure of the start-up prints one line and exits with 1, whatever
// its kind: the exit codes other commands give their errors do not apply.
ExitResult failed(std::string_view text) {
  print_diagnostic(std::cerr, "korvella: " + std::string(text));
  return 1;
}

}  // namespace

CommandSpec define_mcp() {
  return CommandSpec{
      .name = "mcp",
      .about = "Run the Model Context Protocol server over stdio for your local LLM",
      .long_about = "Run the Model Context Protocol server over stdio for your local LLM.\n\n"
                    "Decrypts locally and serves plaintext to the LLM you connect; the operator never sees it. "
                    "Same server as the `korvella-mcp` binary.",
      .aliases = {"serve"},
      .handler = &run_mcp_server,
      .run_mode = RunMode::mcp,
  };
}

ExitResult run_mcp_server(const GlobalArgs& globals) {
  const session::AccountFlags flags = account_flags(globals);
  platform::CredentialStore& store = credential_store();
  Result<session::AccountContext> context = session::resolve_account_context(flags, store);
  if (!context) return failed(context.error().display());
  mcp::StartResult served = mcp::start_mcp(*context, session::resolve_agent_profile(flags), store, std::cerr);
  if (!served) return failed(served.error().display());
  return 0;
}

}  // namespace korvella::cli
