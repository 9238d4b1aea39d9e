#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

// One line of the MCP connection read as a JSON-RPC 2.0 message, and the
// answers the server writes back.

namespace korvella::mcp {

// The JSON-RPC error codes the server answers with.
inline constexpr int k_parse_error = -32700;
inline constexpr int k_method_not_found = -32601;
inline constexpr int k_invalid_params = -32602;
inline constexpr int k_internal_error = -32603;

// A request: its id (an integer or a string, echoed unchanged in the answer),
// its method and its params (an object, or null when it sent none).
struct Request {
  nlohmann::json id;
  std::string method;
  nlohmann::json params;
};

// A message without an id; it is never answered.
struct Notification {
  std::string method;
  nlohmann::json params;
};

// A result or an error answer sent by the client, to a request of the
// server's own (roots/list) or to nothing at all.
struct ClientAnswer {
  nlohmann::json id;
  bool is_error = false;
  nlohmann::json body;  // the "error" object of an error answer, else the "result"
};

// A line that is not a message. Most are answered with "Parse error", under the
// request's id when one can be read (so the client can match the answer to its
// call) and under null otherwise; a few are dropped without an answer.
struct Unreadable {
  bool answered = true;
  nlohmann::json id;  // null when no id could be read
};

using Message = std::variant<Request, Notification, ClientAnswer, Unreadable>;

// Reads one line (without its line break) as a message. A request of a method
// the server knows must carry the params that method takes: "initialize" its
// protocol version, capabilities and client info, "tools/call" a tool name (and,
// when present, an arguments object), every other one an object or nothing. A
// line that breaks those rules is not a message, like one that is not JSON.
Message read_message(std::string_view line);

bool is_standard_request_method(std::string_view method);
bool is_standard_notification(std::string_view method);

// {"id", "jsonrpc": "2.0", "result"} and {"error": {"code", "message"}, "id", "jsonrpc"}.
nlohmann::json result_message(const nlohmann::json& id, nlohmann::json result);
nlohmann::json error_message(const nlohmann::json& id, int code, std::string_view message);

// The message as one line of compact JSON, ending in a line feed. Text that is
// not valid UTF-8 is written with replacement characters rather than failing.
std::string message_line(const nlohmann::json& message);

}  // namespace korvella::mcp
