#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "session/session.hpp"
#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::testing {

// A service on a loopback port that answers by route ("METHOD target", the
// target with its query) and records every request. A route nobody set answers
// HTTP 404, as the service does for something it does not hold.
class FakeService {
 public:
  using Answer = std::function<ScriptedReply(const ReceivedRequest&)>;

  FakeService();

  void on(std::string_view method, std::string_view target, Answer answer);
  void on(std::string_view method, std::string_view target, ScriptedReply answer);
  // A 200 answer with the JSON text of `body`.
  void on_json(std::string_view method, std::string_view target, const nlohmann::json& body);

  std::string base_url() const { return m_server->base_url(); }
  // "METHOD target" of every request, in order.
  std::vector<std::string> calls() const;
  std::vector<ReceivedRequest> requests() const { return m_server->requests(); }
  // The JSON body of the last request to that route; fails the test when none.
  nlohmann::json body_of(std::string_view method, std::string_view target) const;
  std::size_t count_of(std::string_view method, std::string_view target) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Answer> m_routes;
  std::unique_ptr<LoopbackServer> m_server;
};

// An account session against the fake service: the data key given, the
// sharing identity's wrapped form when one is given, no organization keys.
session::Session session_for(const FakeService& service, ByteView dek,
                             std::optional<std::string> wrapped_identity = std::nullopt);

}  // namespace korvella::testing
