#pragma once

#include <expected>
#include <nlohmann/json.hpp>

#include "mcp/initialization.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/rpc_message.hpp"
#include "mcp/tool_table.hpp"

namespace korvella::mcp {

// A result object, or the error answer of the request.
using Answer = std::expected<nlohmann::json, RpcError>;

// What the server answers one request after the handshake. Everything but a
// tool call is answered at once; a tool call when its handler is done (the
// handler waits for the session lock itself). Runs on the request's thread.
Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer);

// The same against another tool table (tests).
Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer, const ToolTable& tools);

}  // namespace korvella::mcp
