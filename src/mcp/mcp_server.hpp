#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "mcp/host_roots.hpp"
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
  platform::StoreResult<void> check_writable() override {
    std::lock_guard lock(m_mutex);
    return m_store->check_writable();
  }
  std::string location() const override { return m_store->location(); }
  std::string name() const override { return m_store->name(); }

 private:
  std::mutex m_mutex;
  platform::CredentialStore* m_store;
};

// The server record every request of one connection shares: the open session
// behind the session lock, this device's credential store and the host's
// roots. Request threads hold it jointly with the service loop; the session is
// dropped (and its keys wiped) when the last one lets go.
class McpServer {
 public:
  // Holds the session lock; the session is the caller's while the guard lives.
  class SessionGuard {
   public:
    session::Session& operator*() const { return m_server->m_session; }
    session::Session* operator->() const { return &m_server->m_session; }

   private:
    friend class McpServer;
    SessionGuard(McpServer& server, std::uint64_t ticket) : m_server(&server) {
      server.m_lock.wait_turn(ticket);
      m_lock = std::unique_lock(server.m_lock, std::adopt_lock);
    }

    McpServer* m_server;
    std::unique_lock<TicketLock> m_lock;
  };

  // A tool call's place in the queue for the session, drawn as the call is
  // read: the threads of two calls may start in either order, and the later
  // call must not reach the session first. The first lock_session() of the
  // thread that uses the place waits for it; a call that never takes the
  // session gives its place up when the place is dropped, without waiting.
  class SessionPlace {
   public:
    explicit SessionPlace(McpServer& server) : m_server(&server), m_ticket(server.m_lock.take_ticket()) {}
    SessionPlace(const SessionPlace&) = delete;
    SessionPlace& operator=(const SessionPlace&) = delete;
    ~SessionPlace() { give_up(); }

    // Lets the calls behind this one go, unless the place was used already.
    void give_up() {
      if (m_ticket) m_server->m_lock.give_up(*std::exchange(m_ticket, std::nullopt));
    }

   private:
    friend class McpServer;
    McpServer* m_server;
    std::optional<std::uint64_t> m_ticket;
  };

  // While it lives, the calling thread's next lock_session() waits for the
  // place instead of drawing a ticket.
  class PlaceInUse {
   public:
    explicit PlaceInUse(SessionPlace* place);
    PlaceInUse(const PlaceInUse&) = delete;
    PlaceInUse& operator=(const PlaceInUse&) = delete;
    ~PlaceInUse();

   private:
    SessionPlace* m_previous;
  };

  // The store outlives the server: the program that serves owns it.
  McpServer(session::Session session, platform::CredentialStore& store)
      : m_session(std::move(session)), m_store(store) {}
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  // Waits for the session lock, in the order the callers took their places.
  // Tool handlers take it right before their first use of the session and
  // let it go as soon as they no longer need it.
  SessionGuard lock_session();

  // The store agent keys and tokens go into; tools use it after they have let
  // the session lock go.
  platform::CredentialStore& credential_store() { return m_store; }

  // The folders the host lets the file tools work in.
  HostRoots& host_roots() { return m_roots; }

 private:
  TicketLock m_lock;
  HostRoots m_roots;
  session::Session m_session;
  SerializedCredentialStore m_store;
};

// The record of one connection, owned jointly by whoever still serves it.
std::shared_ptr<McpServer> new_mcp_server(session::Session session, platform::CredentialStore& store);

}  // namespace korvella::mcp
