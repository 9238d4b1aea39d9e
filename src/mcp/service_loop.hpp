#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "mcp/mcp_server.hpp"
#include "mcp/tool_table.hpp"

namespace korvella::mcp {

// How long requests still running when the input ends may take to finish.
inline constexpr std::chrono::milliseconds k_drain_limit{5000};

// How a connection ended after a successful handshake: with its input. `clean`
// is false when requests still ran, or answers still waited to be written, at
// the drain limit: their threads are left running and the caller should end
// the process without waiting for them.
struct ServiceEnd {
  bool clean = true;
};

// Serves one MCP connection: the handshake, then every request on a thread of
// its own, until the input ends and the requests in flight have drained. A
// failed handshake is the error, with its text ("connection closed: initialize
// request", "expect initialized request, but received: ...", "Send message
// error ..."); nothing after the handshake fails the connection.
std::expected<ServiceEnd, std::string> serve_connection(const std::shared_ptr<McpServer>& server, int in_fd,
                                                         int out_fd);

// The same with another tool table and drain limit (tests).
std::expected<ServiceEnd, std::string> serve_connection(const std::shared_ptr<McpServer>& server, int in_fd,
                                                         int out_fd, const ToolTable& tools,
                                                         std::chrono::milliseconds drain_limit);

}  // namespace korvella::mcp
