/*
 * Pins the HTTP request behind each agent call, from listing and creating to sealing keys and
 * handling tokens. As with the account calls, one function builds the rows, which are both
 * registered with the harness and checked against the module's endpoint table. Calls on a single
 * agent get its id from the harness as their second argument.
 */
#include "endpoints/agents.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// Paths hold the id in its encoded form. This constant must stay above the registration below,
// since constants in one file are initialized in order.
const std::string k_agent = "/api/agents/" + std::string(k_encoded_row_id);

std::vector<EndpointRow> agent_rows() {
  using records::Agent;
  // Without its flag the list call sends no query, so revoked agents are asked for explicitly.
  // Rows with an agent id in the path leave out the last two fields and take their defaults; rows
  // without one spell them out.
  return {
      {"list_agents", record<std::vector<Agent>>([](auto& s, auto) { return list_agents(s); }), "GET",
       "/api/agents", std::nullopt, Special::none, false},
      {"list_agents with revoked",
       record<std::vector<Agent>>([](auto& s, auto) { return list_agents(s, true); }), "GET",
       "/api/agents?includeRevoked=true", std::nullopt, Special::none, false},
      {"create_agent", record<Agent>([](auto& s, auto) {
         // All four fields are given here, so the body must contain the Ed25519 key as well.
         return create_agent(s, CreateAgentRequest{"a", "c", "x", "e"});
       }),
       "POST", "/api/agents",
       R"({"id":"a","encryptedContent":"c","x25519PublicKey":"x","ed25519PublicKey":"e"})", Special::none,
       false},
      {"reseal_agent", nothing([](auto& s, auto i) { return reseal_agent(s, i, ResealRequest{"c"}); }),
       "POST", k_agent + "/reseal", R"({"encryptedContent":"c"})"},
      {"revoke_agent", record<Agent>([](auto& s, auto i) { return revoke_agent(s, i); }), "POST",
       k_agent + "/revoke"},
      {"delete_agent", nothing([](auto& s, auto i) { return delete_agent(s, i); }), "DELETE", k_agent},
      {"seal_agent_dek",
       nothing([](auto& s, auto i) { return seal_agent_dek(s, i, SealAgentDekRequest{"sd"}); }), "POST",
       k_agent + "/seal-dek", R"({"sealedDek":"sd"})"},
      {"clear_agent_dek", nothing([](auto& s, auto i) { return clear_agent_dek(s, i); }), "DELETE",
       k_agent + "/seal-dek"},
      {"issue_agent_token",
       record<records::AgentTokenIssued>([](auto& s, auto i) { return issue_agent_token(s, i); }), "POST",
       k_agent + "/tokens"},
      {"list_agent_tokens", record<std::vector<records::AgentTokenSummary>>([](auto& s, auto i) {
         return list_agent_tokens(s, i);
       }),
       "GET", k_agent + "/tokens"},
      {"revoke_agent_token", nothing([](auto& s, auto i) { return revoke_agent_token(s, i, "tk1"); }),
       "DELETE", k_agent + "/tokens/tk1"},
  };
}

[[maybe_unused]] const bool k_agent_rows_registered = register_rows(&agent_rows);

TEST(AgentEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = agent_rows();
  expect_endpoint_table(k_agent_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
