/*
 * Answers HTTP requests from a map of routes keyed by method and target, over a loopback server
 * that also keeps the requests for later questions. `on` and its variants fill the map while the
 * server's connection threads read it, so both sides take `m_mutex`. `calls`, `body_of` and
 * `count_of` work on copies of the server's record, and `session_for` builds a session whose
 * client points at that same server.
 */
#include "support/fake_service.hpp"

#include <gtest/gtest.h>

#include "support/sample_key_material.hpp"

namespace korvella::testing {
namespace {

std::string route(std::string_view method, std::string_view target) {
  return std::string(method) + " " + std::string(target);
}

}  // namespace

FakeService::FakeService() {
  m_server = std::make_unique<LoopbackServer>([this](const ReceivedRequest& r) -> ScriptedReply {
    Answer answer;
    {
      // The answer is copied out under the lock and run after its release, so an answer may itself
      // call `on` without deadlocking.
      std::lock_guard lock(m_mutex);
      const auto it = m_routes.find(route(r.method, r.target));
      if (it != m_routes.end()) answer = it->second;
    }
    return answer ? answer(r) : reply(404, R"({"error":"not found"})");
  });
}

void FakeService::on(std::string_view method, std::string_view target, Answer answer) {
  std::lock_guard lock(m_mutex);
  // A later call for the same route replaces the earlier answer, so a test can change a reply
  // midway.
  m_routes.insert_or_assign(route(method, target), std::move(answer));
}

void FakeService::on(std::string_view method, std::string_view target, ScriptedReply answer) {
  on(method, target, [answer](const ReceivedRequest&) { return answer; });
}

void FakeService::on_json(std::string_view method, std::string_view target, const nlohmann::json& body) {
  on(method, target, reply(200, body.dump()));
}

std::vector<std::string> FakeService::calls() const {
  std::vector<std::string> out;
  for (const auto& r : m_server->requests()) out.push_back(route(r.method, r.target));
  return out;
}

nlohmann::json FakeService::body_of(std::string_view method, std::string_view target) const {
  const auto all = m_server->requests();
  // Searched from the back so that the newest matching request wins; a body that is not JSON makes
  // `parse` throw.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->method == method && it->target == target) return nlohmann::json::parse(it->body);
  ADD_FAILURE() << "no request " << route(method, target);
  return nullptr;
}

std::size_t FakeService::count_of(std::string_view method, std::string_view target) const {
  std::size_t n = 0;
  for (const auto& r : m_server->requests()) n += r.method == method && r.target == target;
  return n;
}

session::Session session_for(const FakeService& service, ByteView dek,
                             std::optional<std::string> wrapped_identity) {
  auto client = api::new_client(service.base_url());
  if (!client) throw std::runtime_error(client.error().display());
  records::TokenResponse tokens;
  tokens.token_type = "Bearer";
  tokens.access_token = SecretString("tok-1");
  records::KeyMaterial material = key_material_without_identity();
  material.wrapped_x25519_sk = std::move(wrapped_identity);
  return session::Session{.client = std::move(*client),
                          .email = "me@example.com",
                          .tokens = std::move(tokens),
                          .dek = SecretBytes(dek.begin(), dek.end()),
                          .org_keys = {},
                          .key_material = std::move(material),
                          .agent_x25519_sk = std::nullopt};
}

}  // namespace korvella::testing
