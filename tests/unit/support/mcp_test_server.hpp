#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "mcp/mcp_server.hpp"
#include "mcp/tool_table.hpp"

// A server whose session reaches no service, and a few tools that need none:
// enough to drive the protocol without a network.
namespace korvella::testing {

std::shared_ptr<mcp::McpServer> offline_server();

// "echo" {text, hold_ms (optional)}: holds the session lock for hold_ms, then
// answers {"text": text}; each text is noted while the lock is held. "broken" (no arguments): answers an
// error result. "gate" (no arguments): holds the session lock until open_gate(), then answers {"opened":
// true}.
const mcp::ToolTable& test_tools();

void close_gate();
void open_gate();
// How many "gate" calls have finished since the last close_gate().
int gate_calls_done();

// The texts of the "echo" calls in the order they held the session lock, and
// a fresh start of that list.
std::vector<std::string> echoed_texts();
void forget_echoed_texts();

}  // namespace korvella::testing
