#pragma once

#include <atomic>
#include <memory>

#include "mcp/mcp_server.hpp"
#include "mcp/tool_table.hpp"

// A server whose session reaches no service, and a few tools that need none:
// enough to drive the protocol without a network.
namespace korvella::testing {

std::shared_ptr<mcp::McpServer> offline_server();

// "echo" {text, hold_ms (optional)}: holds the session lock for hold_ms, then
// answers {"text": text}. "broken" (no arguments): answers an error result.
// "gate" (no arguments): holds the session lock until open_gate(), then
// answers {"opened": true}.
const mcp::ToolTable& test_tools();

void close_gate();
void open_gate();
// How many "gate" calls have finished since the last close_gate().
int gate_calls_done();

}  // namespace korvella::testing
