#pragma once

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// `mcp` (hidden alias `serve`): the MCP server over standard input and output.
CommandSpec define_mcp();

// No arguments of its own: the account comes from the global flags.
ExitResult run_mcp_server(const GlobalArgs& globals);

}  // namespace korvella::cli
