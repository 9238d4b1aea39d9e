/*
 * Checks the two ways a protocol version is answered, and the record kept of the peer.
 * handle_initialize gives a fixed version whatever was asked, while settle_protocol_version picks
 * between the asked version and the server's own. The tests call these functions directly, with no
 * connection.
 */
#include "mcp/initialization.hpp"

#include <gtest/gtest.h>

namespace korvella::mcp {
namespace {

TEST(Initialization, AnswersToolsOnlyWithTheInstructions) {
  PeerRecord peer;
  const nlohmann::json answer = handle_initialize({{"protocolVersion", "2025-06-18"}}, peer);
  EXPECT_EQ(answer["protocolVersion"], "2025-11-25");
  EXPECT_EQ(answer["capabilities"], nlohmann::json::parse(R"({"tools":{}})"));
  EXPECT_EQ(answer["serverInfo"].size(), 2u);
  EXPECT_TRUE(answer["serverInfo"]["name"].is_string());
  EXPECT_TRUE(answer["serverInfo"]["version"].is_string());
  const std::string instructions = answer["instructions"];
  EXPECT_EQ(instructions.size(), 1467u);
  std::size_t dashes = 0;
  // The step of ++at moves past the start of the dash just found; without it find would return the
  // same place forever.
  for (std::size_t at = 0; (at = instructions.find("\u2014", at)) != std::string::npos; ++at) ++dashes;
  EXPECT_EQ(dashes, 3u);
  EXPECT_EQ(instructions.find('\n'), std::string::npos);
  EXPECT_TRUE(instructions.starts_with("Korvella (zero-knowledge personal tasks/habits/calendar). "));
  EXPECT_TRUE(instructions.ends_with("they stay on the command line behind a human confirmation."));
  EXPECT_EQ(answer.size(), 4u);
}

// Versions compare as plain text, so "2025-11" sorts before "2025-11-25" and is answered as asked,
// though it is no full date.
TEST(Initialization, TheHandshakeAnswersTheEarlierOfTheTwoVersions) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
      {"2026-03-01", "2025-11-25"}, {"2025-11-25-beta", "2025-11-25"},  // a longer text sorts after
      {"2025-11", "2025-11"},       {"", ""},
  };
  for (const auto& [asked, answered] : cases) EXPECT_EQ(settle_protocol_version(asked), answered) << asked;
}

TEST(Initialization, ThePeerIsRecordedOnce) {
  PeerRecord peer;
  peer.record_once({{"clientInfo", "first"}});
  peer.record_once({{"clientInfo", "second"}});
  EXPECT_EQ(peer.get()["clientInfo"], "first");
}

}  // namespace
}  // namespace korvella::mcp
