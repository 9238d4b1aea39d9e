#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "mcp/initialization.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/rpc_message.hpp"
#include "mcp/tool_table.hpp"

namespace korvella::mcp {

// A result object, or a tool's result, whose text stays as it is until its
// answer line is written; or the error answer of the request.
using AnswerResult = std::variant<nlohmann::json, ToolResult>;
using Answer = std::expected<AnswerResult, RpcError>;

// What the server answers one request after the handshake. Everything but a
// tool call is answered at once; a tool call when its handler is done (the
// handler waits for the session lock itself). Runs on the request's thread.
Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer);

// The same against another tool table (tests).
Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer, const ToolTable& tools);

// The answer to the request of this id as its one line (message_line).
std::string answer_line(const nlohmann::json& id, Answer answer);

}  // namespace korvella::mcp
