#include <nlohmann/json.hpp>

#include "core/account/account_settings.hpp"
#include "mcp/tools/all_tools.hpp"

// The account's plaintext metadata: nothing here is sealed or opened.

namespace korvella::mcp::tools {
namespace {

ToolResult get_account_profile(McpServer& server) {
  Result<nlohmann::json> profile = [&] {
    auto session = server.lock_session();
    return core::account::account_profile(*session);
  }();
  if (!profile) return tool_failure("get_account_profile", profile.error());
  return json_tool_result(std::move(*profile));
}

}  // namespace

std::span<const ToolDecl> account_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&get_account_profile>(
          "get_account_profile",
          "Get the account profile: email, chosen display name, the effective display name collaborators see, "
          "and the inbound-share policy (Anyone/KnownContactsOnly). All plaintext metadata."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
