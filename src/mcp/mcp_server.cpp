#include "mcp/mcp_server.hpp"

namespace korvella::mcp {

std::shared_ptr<McpServer> new_mcp_server(session::Session session) {
  return std::make_shared<McpServer>(std::move(session));
}

}  // namespace korvella::mcp
