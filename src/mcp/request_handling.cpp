#include "mcp/request_handling.hpp"

#include <array>
#include <utility>

#include "base/shared_library.hpp"
#include "core/trust/key_warnings.hpp"
#include "core/trust/trust_state.hpp"

namespace korvella::mcp {
namespace {

Answer call_tool(McpServer& server, const nlohmann::json& params, const ToolTable& tools) {
  const std::string& name = params["name"].get_ref<const std::string&>();
  const ToolDecl* tool = tools.find(name);
  auto task = params.find("task");
  if (task != params.end() && !task->is_null()) {
    // No tool runs as a long-lived task; the check comes before "tool not found".
    if (tool != nullptr) return std::unexpected(RpcError{k_invalid_params, "Tool does not support task-based invocation"});
    return std::unexpected(RpcError{k_internal_error, "Task processing not implemented"});
  }
  if (tool == nullptr) return std::unexpected(RpcError{k_invalid_params, "tool not found"});
  auto arguments = params.find("arguments");
  // Each call is a command of its own: the trust files are read once for it,
  // and again for the next, which finds what other programs noted meanwhile.
  const core::trust::CommandTrust trust;
  const core::trust::CommandWarnings warnings;
  CallOutcome outcome = [&]() -> CallOutcome {
    try {
      return tool->invoke(server, arguments == params.end() ? nullptr : &*arguments);
    } catch (const LibraryUnavailable& missing) {
      // A library loaded on first use was not there when the tool needed it.
      return tool_failure(name, CliError::config(missing.what()));
    }
  }();
  if (!outcome) return std::unexpected(std::move(outcome).error());
  // What the call said on standard error of keys it used without noting them
  // travels in its answer too: a host may never show that stream.
  std::string said;
  for (const std::string& warning : warnings.warnings()) said += (said.empty() ? "" : "\n") + warning;
  return AnswerResult(std::in_place_type<ToolResult>, with_warning(std::move(*outcome), said));
}

// The methods that get a fixed answer: the server offers tools and nothing else.
std::optional<nlohmann::json> fixed_answer(std::string_view method) {
  if (method == "ping") return nlohmann::json::object();
  if (method == "prompts/list") return nlohmann::json{{"prompts", nlohmann::json::array()}};
  if (method == "resources/list") return nlohmann::json{{"resources", nlohmann::json::array()}};
  if (method == "resources/templates/list") return nlohmann::json{{"resourceTemplates", nlohmann::json::array()}};
  if (method == "completion/complete") return nlohmann::json{{"completion", {{"values", nlohmann::json::array()}}}};
  return std::nullopt;
}

}  // namespace

Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer) {
  return handle_mcp_request(server, request, peer, build_tool_router());
}

Answer handle_mcp_request(McpServer& server, const Request& request, PeerRecord& peer, const ToolTable& tools) {
  const std::string& method = request.method;
  if (method == "initialize") return handle_initialize(request.params, peer);
  if (method == "tools/list") return nlohmann::json{{"tools", tools.listing()}};
  if (method == "tools/call") return call_tool(server, request.params, tools);
  if (auto fixed = fixed_answer(method)) return std::move(*fixed);
  // Every other method, the MCP ones the server does not serve included.
  return std::unexpected(RpcError{k_method_not_found, method});
}

std::string answer_line(const nlohmann::json& id, Answer answer) {
  if (!answer) return message_line(error_message(id, answer.error().code, answer.error().message));
  if (auto* tool = std::get_if<ToolResult>(&*answer)) return tool_result_line(id, std::move(*tool));
  return message_line(result_message(id, std::move(std::get<nlohmann::json>(*answer))));
}

}  // namespace korvella::mcp
