#pragma once

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

// `mcp` (hidden alias `serve`): the MCP server over standard input and output.
CommandSpec define_mcp();

ExitResult run_mcp_server(const GlobalArgs& globals, const ParsedCommand& command);

}  // namespace korvella::cli
