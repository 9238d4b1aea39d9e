#include "mcp/mcp_server.hpp"

namespace korvella::mcp {

std::shared_ptr<McpServer> new_mcp_server(session::Session session, platform::CredentialStore& store) {
  return std::make_shared<McpServer>(std::move(session), store);
}

}  // namespace korvella::mcp
