#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "mcp/mcp_server.hpp"
#include "mcp/tool_result.hpp"

// The frame most tool handlers share: one operation run while the handler
// holds the session lock, answered once the lock is let go.

namespace korvella::mcp::tools {

// Only true applies a change; false, null and absent all ask for the preview.
inline bool confirmed(const std::optional<bool>& confirm) { return confirm.value_or(false); }

// An operation answering an outcome (applied, dry run, conflict), or
// "{tool} failed: {error}".
template <class Operation>
ToolResult locked_outcome(McpServer& server, std::string_view tool, Operation&& operation) {
  Result<core::OpOutcome> outcome = [&]() -> Result<core::OpOutcome> {
    auto session = server.lock_session();
    return operation(*session);
  }();
  if (!outcome) return tool_failure(tool, outcome.error());
  return outcome_tool_result(*outcome);
}

// An operation answering a plain value, printed as it is.
template <class Operation>
ToolResult locked_value(McpServer& server, std::string_view tool, Operation&& operation) {
  Result<nlohmann::json> value = [&]() -> Result<nlohmann::json> {
    auto session = server.lock_session();
    return operation(*session);
  }();
  if (!value) return tool_failure(tool, value.error());
  return json_tool_result(*value);
}

}  // namespace korvella::mcp::tools
