/*
 * Checks how file URIs become local paths and how HostRoots obtains the host's folder list. The
 * exchange starts with begin, which supplies the sending callback; ask or in_force then sends a
 * numbered roots/list request, take_answer accepts the reply with the matching id, and in_force
 * returns the folders or an error text.
 */
#include "mcp/host_roots.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvella::mcp {
namespace {

namespace fs = std::filesystem;

// The scheme matches in either case, the host must be empty or localhost, and query and fragment
// are cut off. Percent escapes are decoded, so a%20b becomes "a b"; a truncated or non-hex escape,
// or one that yields a zero byte, gives no path.
TEST(FileUriPath, OnlyLocalFileUrisNameAFolder) {
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"file:///home/ada/work", fs::path("/home/ada/work")},
      {"FILE://localhost/srv/a%20b", fs::path("/srv/a b")},
      {"file:///tmp/x?query#fragment", fs::path("/tmp/x")},
      {"file:///", fs::path("/")},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00byte", std::nullopt},
      {"file://server/share", std::nullopt},
      {"file:relative", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(file_uri_path(uri), path) << uri;
}

// A host's roots through the requests the server sends and the answers it
// takes, the way the service loop drives them.
class HostRootsTest : public ::testing::Test {
 protected:
  // Each line sent is parsed and kept, so a test can count the requests and look at their ids
  // without a real connection.
  void begin(bool declared) {
    m_roots.begin(declared, [this](std::string line) { m_sent.push_back(nlohmann::json::parse(line)); });
  }
  // Builds a successful answer: the false in the middle is the flag that the error cases further
  // down set to true.
  ClientAnswer result(std::string id, nlohmann::json body) {
    return ClientAnswer{std::move(id), false, std::move(body)};
  }

  HostRoots m_roots;
  std::vector<nlohmann::json> m_sent;
};

TEST_F(HostRootsTest, AHostWithoutRootsIsNeverAsked) {
  begin(false);
  m_roots.ask();
  // Returns a value, not an error, with declared false, so callers can tell a host without roots
  // from one that failed to answer.
  auto roots = m_roots.in_force(std::chrono::milliseconds(1));
  ASSERT_TRUE(roots.has_value());
  EXPECT_FALSE(roots->declared);
  EXPECT_TRUE(m_sent.empty());
}

TEST_F(HostRootsTest, OnlyTheAnswerToTheLastRequestCounts) {
  begin(true);
  m_roots.ask_unless_asked();
  // The first request is still open, so this second call must send nothing.
  m_roots.ask_unless_asked();
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0], (nlohmann::json{{"id", "roots-1"}, {"jsonrpc", "2.0"}, {"method", "roots/list"}}));
  const nlohmann::json listed = {
      {"roots", {{{"uri", "file:///srv/work"}, {"name", "work"}}, {{"uri", "https://x.example/"}}}}};
  // An id that was not sent is refused, and so is the number 1 on the next line, since ids are
  // compared as the strings that were sent.
  EXPECT_FALSE(m_roots.take_answer(result("roots-7", listed)));
  EXPECT_FALSE(m_roots.take_answer(ClientAnswer{1, false, listed}));
  EXPECT_TRUE(m_roots.take_answer(result("roots-1", listed)));
  // The first answer settled the request, so a repeat with an empty list is refused and cannot
  // replace the folders.
  EXPECT_FALSE(m_roots.take_answer(result("roots-1", nlohmann::json{{"roots", nlohmann::json::array()}})));
  auto roots = m_roots.in_force(std::chrono::milliseconds(1));
  ASSERT_TRUE(roots.has_value());
  EXPECT_TRUE(roots->declared);
  // The https root is dropped without spoiling the list; only the local file URI becomes a folder.
  EXPECT_EQ(roots->folders, std::vector<fs::path>{"/srv/work"});

  // Their list changed: the old one no longer holds, and a late answer to
  // the first request is not the new list.
  m_roots.ask();
  ASSERT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_sent[1]["id"], "roots-2");
  EXPECT_FALSE(m_roots.take_answer(result("roots-1", listed)));
  // The wait here is 20 ms, but the message has a fixed text that speaks of 10 s.
  EXPECT_EQ(m_roots.in_force(std::chrono::milliseconds(20)).error(),
            "the MCP host did not answer roots/list within 10 s");
  // An empty list is a valid answer: it gives no folders and no error.
  EXPECT_TRUE(m_roots.take_answer(result("roots-2", nlohmann::json{{"roots", nlohmann::json::array()}})));
  EXPECT_EQ(m_roots.in_force(std::chrono::milliseconds(1))->folders, std::vector<fs::path>{});
}

TEST_F(HostRootsTest, ACallBeforeTheHostIsInitializedAsksItself) {
  begin(true);
  // With no request sent yet, in_force sends one itself before waiting, then fails because nothing
  // answers within 1 ms.
  EXPECT_FALSE(m_roots.in_force(std::chrono::milliseconds(1)).has_value());
  ASSERT_EQ(m_sent.size(), 1u);
  EXPECT_EQ(m_sent[0]["method"], "roots/list");
}

// take_answer returns true even for a bad answer, because the id matches and the request is
// settled; the fault shows up later in in_force. An error body with a code has it quoted, while
// one without a code gets the general wording.
TEST_F(HostRootsTest, AnErrorOrAnythingButAListOfRootsOpensNoPath) {
  const std::pair<ClientAnswer, std::string> cases[] = {
      {ClientAnswer{"roots-1", true, nlohmann::json{{"code", -32603}, {"message", "no"}}},
       "the MCP host answered roots/list with error -32603"},
      {ClientAnswer{"roots-1", true, nlohmann::json("broken")}, "the MCP host answered roots/list with an error"},
      {result("roots-1", nlohmann::json{{"roots", "file:///srv"}}),
       "the MCP host's answer to roots/list is not a list of roots"},
      {result("roots-1", nlohmann::json{{"roots", {{{"uri", 5}}}}}),
       "the MCP host's answer to roots/list is not a list of roots"},
      {result("roots-1", nlohmann::json{{"roots", {"file:///srv"}}}),
       "the MCP host's answer to roots/list is not a list of roots"},
      {result("roots-1", nlohmann::json::array()), "the MCP host's answer to roots/list is not a list of roots"},
  };
  for (const auto& [answer, text] : cases) {
    // A fresh object for each case makes its first request roots-1, the id the answers carry.
    HostRoots roots;
    roots.begin(true, [](std::string) {});
    roots.ask();
    EXPECT_TRUE(roots.take_answer(answer));
    EXPECT_EQ(roots.in_force(std::chrono::milliseconds(1)).error(), text);
  }
}

// After end, ask must not call the sending callback, even though the host declared roots.
TEST_F(HostRootsTest, NothingIsAskedOnceTheConnectionEnded) {
  begin(true);
  m_roots.end();
  m_roots.ask();
  EXPECT_TRUE(m_sent.empty());
}

}  // namespace
}  // namespace korvella::mcp
