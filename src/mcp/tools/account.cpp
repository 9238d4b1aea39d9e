#include <nlohmann/json.hpp>

#include "core/view/account_views.hpp"
#include "endpoints/account.hpp"
#include "mcp/tools/all_tools.hpp"
#include "session/token_session.hpp"

// The account's plaintext metadata: nothing here is sealed or opened.

namespace korvella::mcp::tools {
namespace {

ToolResult get_account_profile(McpServer& server) {
  Result<records::AccountProfile> profile = [&] {
    auto session = server.lock_session();
    session::TokenSessionOf tokens(*session);
    return endpoints::get_account_profile(tokens);
  }();
  if (!profile) return tool_failure("get_account_profile", profile.error());
  return json_tool_result(core::view::account_profile_view(*profile));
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
