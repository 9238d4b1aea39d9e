#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/arg_schema.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/rpc_message.hpp"
#include "mcp/tool_args.hpp"
#include "mcp/tool_result.hpp"

// A tool is one declaration: its name, the description the host hands to its
// model, and its handler, whose parameter names the argument record:
//
//   ToolResult list_agents(McpServer& server, ListAgentsArgs args);
//   ToolResult get_account_profile(McpServer& server);             // no arguments
//
//   mcp::tool<&list_agents>("list_agents", "List this account's agent principals ...")
//
// The input schema and the reading of the arguments follow from the record;
// each area lists its declarations in src/mcp/tools/<area>.cpp and
// all_tools() collects them.

namespace korvella::mcp {

// A protocol fault of one call, answered as a JSON-RPC error.
struct RpcError {
  int code;
  std::string message;
};

// What a call ends in: the tool's result, or the error of arguments that do
// not read into its record (the handler then never runs).
using CallOutcome = std::expected<ToolResult, RpcError>;

struct ToolDecl {
  std::string_view name;
  std::string_view description;
  const nlohmann::json& (*input_schema)();
  // Reads the arguments and runs the handler on the calling thread.
  CallOutcome (*invoke)(McpServer& server, const nlohmann::json* arguments);
};

RpcError argument_error(std::string_view reader_message);

namespace detail {
template <class F>
struct HandlerTraits;
template <>
struct HandlerTraits<ToolResult (*)(McpServer&)> {
  static constexpr bool takes_args = false;
};
template <class A>
struct HandlerTraits<ToolResult (*)(McpServer&, A)> {
  static constexpr bool takes_args = true;
  using Args = A;
};

const nlohmann::json& no_arguments_schema();
}  // namespace detail

template <auto Handler>
constexpr ToolDecl tool(std::string_view name, std::string_view description) {
  using Traits = detail::HandlerTraits<decltype(Handler)>;
  if constexpr (Traits::takes_args) {
    using Args = typename Traits::Args;
    return ToolDecl{name, description, &cached_input_schema<Args>,
                    [](McpServer& server, const nlohmann::json* arguments) -> CallOutcome {
                      auto args = read_tool_args<Args>(arguments);
                      if (!args) return std::unexpected(argument_error(args.error()));
                      return Handler(server, std::move(*args));
                    }};
  } else {
    // Arguments sent to a tool that takes none are not read at all.
    return ToolDecl{name, description, &detail::no_arguments_schema,
                    [](McpServer& server, const nlohmann::json*) -> CallOutcome { return Handler(server); }};
  }
}

// The tools by name, compared as exact bytes.
class ToolTable {
 public:
  explicit ToolTable(std::span<const ToolDecl> tools);

  const ToolDecl* find(std::string_view name) const;
  // {"description", "inputSchema", "name"} of every tool, sorted by name.
  nlohmann::json listing() const;
  std::size_t size() const { return m_tools.size(); }

 private:
  std::unordered_map<std::string_view, const ToolDecl*> m_tools;
};

// The server's table of every declared tool, built once.
const ToolTable& build_tool_router();

}  // namespace korvella::mcp
