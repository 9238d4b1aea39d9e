/*
 * Lets a thread lock the session with the ticket its tool call drew earlier, found through a
 * thread-local pointer.
 */
#include "mcp/mcp_server.hpp"

#include <utility>

namespace korvella::mcp {
namespace {

// The place of the tool call this thread runs, if any.
thread_local McpServer::SessionPlace* t_place = nullptr;

}  // namespace

McpServer::PlaceInUse::PlaceInUse(SessionPlace* place) : m_previous(std::exchange(t_place, place)) {}

McpServer::PlaceInUse::~PlaceInUse() { t_place = m_previous; }

McpServer::SessionGuard McpServer::lock_session() {
  // The ticket is emptied as it is used, so a second lock in the same call draws a new one.
  if (t_place != nullptr && t_place->m_server == this && t_place->m_ticket)
    return SessionGuard(*this, *std::exchange(t_place->m_ticket, std::nullopt));
  return SessionGuard(*this, m_lock.take_ticket());
}

std::shared_ptr<McpServer> new_mcp_server(session::Session session, platform::CredentialStore& store) {
  return std::make_shared<McpServer>(std::move(session), store);
}

}  // namespace korvella::mcp
