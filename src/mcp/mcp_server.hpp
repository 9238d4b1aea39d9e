#pragma once

#include <memory>
#include <mutex>

#include "mcp/ticket_lock.hpp"
#include "platform/credential_store.hpp"
#include "session/session.hpp"

namespace korvella::mcp {

// A credential store whose calls run one at a time: tool handlers use it from
// several request threads at once, outside the session lock.
class SerializedCredentialStore final : public platform::CredentialStore {
 public:
  explicit SerializedCredentialStore(platform::CredentialStore& store) : m_store(&store) {}

  platform::StoreResult<std::optional<SecretString>> read(std::string_view service,
                                                          std::string_view user) override {
    std::lock_guard lock(m_mutex);
    return m_store->read(service, user);
  }
  platform::StoreResult<void> write(std::string_view service, std::string_view user,
                                    std::string_view secret) override {
    std::lock_guard lock(m_mutex);
    return m_store->write(service, user, secret);
  }
  platform::StoreResult<void> erase(std::string_view service, std::string_view user) override {
    std::lock_guard lock(m_mutex);
    return m_store->erase(service, user);
  }
  std::string location() const override { return m_store->location(); }

 private:
  std::mutex m_mutex;
  platform::CredentialStore* m_store;
};

// The server record every request of one connection shares: the open session
// behind the session lock, and this device's credential store. Request threads
// hold it jointly with the service loop; the session is dropped (and its keys
// wiped) when the last one lets go.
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

  // The store outlives the server: the program that serves owns it.
  McpServer(session::Session session, platform::CredentialStore& store)
      : m_session(std::move(session)), m_store(store) {}
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Waits for the session lock, in the order the callers arrive. Tool
  // handlers take it right before their first use of the session and let it
  // go as soon as they no longer need it.
  SessionGuard lock_session() { return SessionGuard(*this); }

  // The store agent keys and tokens go into; tools use it after they have let
  // the session lock go.
  platform::CredentialStore& credential_store() { return m_store; }

 private:
  TicketLock m_lock;
  session::Session m_session;
  SerializedCredentialStore m_store;
};

// The record of one connection, owned jointly by whoever still serves it.
std::shared_ptr<McpServer> new_mcp_server(session::Session session, platform::CredentialStore& store);

}  // namespace korvella::mcp
