#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace korvella::mcp {

// The whole run of korvella-mcp: the arguments after the program name in, the
// exit status out. Only the first argument counts; everything the program
// itself says goes to `err`, standard output belongs to MCP.
int mcp_server_main(std::span<const std::string> args, std::ostream& err);

}  // namespace korvella::mcp
