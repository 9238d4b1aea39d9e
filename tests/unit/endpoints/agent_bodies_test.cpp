/*
 * Checks the JSON text of the request bodies for creating an agent and for sealing its key,
 * comparing whole strings so that key order counts too.
 */
#include "endpoints/agent_bodies.hpp"

#include <gtest/gtest.h>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

TEST(AgentBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"agent create without an Ed25519 key",
       [] {
         // The unset Ed25519 key must drop its JSON key altogether and not appear as null.
         return json_body_create_agent_request({"a", "c", "xpk", std::nullopt});
       },
       R"({"id":"a","encryptedContent":"c","x25519PublicKey":"xpk"})"},
      {"agent create",
       [] {
         return json_body_create_agent_request({"a", "c", "xpk", "epk"});
       },
       R"({"id":"a","encryptedContent":"c","x25519PublicKey":"xpk","ed25519PublicKey":"epk"})"},
      {"seal agent key", [] { return json_body_seal_agent_dek_request({"sealed"}); },
       R"({"sealedDek":"sealed"})"},
  });
}

}  // namespace
}  // namespace korvella::endpoints
