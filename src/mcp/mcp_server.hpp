#pragma once

#include <memory>
#include <mutex>

#include "mcp/ticket_lock.hpp"
#include "session/session.hpp"

namespace korvella::mcp {

// The server record every request of one connection shares: the open session
// behind the session lock. Request threads hold it jointly with the service
// loop; the session is dropped (and its keys wiped) when the last one lets go.
class McpServer {
 public:
  // Holds the session lock; the session is the caller's while the guard lives.
  class SessionGuard {
   public:
    explicit SessionGuard(McpServer& server) : m_server(&server), m_lock(server.m_lock) {}

    session::Session& operator*() const { return m_server->m_session; }
    session::Session* operator->() const { return &m_server->m_session; }

   private:
    McpServer* m_server;
    std::unique_lock<TicketLock> m_lock;
  };

  explicit McpServer(session::Session session) : m_session(std::move(session)) {}
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Waits for the session lock, in the order the callers arrive. Tool
  // handlers take it right before their first use of the session and let it
  // go as soon as they no longer need it.
  SessionGuard lock_session() { return SessionGuard(*this); }

 private:
  TicketLock m_lock;
  session::Session m_session;
};

// The record of one connection, owned jointly by whoever still serves it.
std::shared_ptr<McpServer> new_mcp_server(session::Session session);

}  // namespace korvella::mcp
