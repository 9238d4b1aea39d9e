/*
 * Pins down how request paths are put together from templates and values. The template rules are
 * constexpr and checked while compiling, so a broken rule stops the build before a test runs. The
 * tests then cover filling: a value is percent-encoded so that it stays inside its own segment or
 * query value, and values that could change the path's structure are refused with a Config error.
 * Optional query pairs are handled separately by build_query_string, which returns a plain string
 * and has no failure to report.
 */
#include "endpoints/request_path.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <vector>

namespace korvella::endpoints {
namespace {

static_assert(path_value_count("/api/tasks/") == 0);
static_assert(path_value_count("/api/tasks/{}/attachments/{}/content") == 2);
static_assert(is_path_template("/api/tasks/{}?recurrenceScope={}"));
// A fixed query such as refresh=1 may stand in a template without taking a value.
static_assert(is_path_template("/api/orgs/{}/plan?refresh=1"));
static_assert(!is_path_template("/api/tasks/x{}"), "a value must be a whole segment");
static_assert(!is_path_template("/api/tasks/{}x"));
static_assert(!is_path_template("/api/tasks?kind=a{}"), "a query value must be whole");
static_assert(!is_path_template("/tasks/{}"), "endpoints live under /api/");

TEST(FillPath, PlacesEachValueAsOneEncodedSegment) {
  struct Case {
    std::string_view path;
    std::vector<std::string_view> values;
    std::string expected;
  };
  // Encoding keeps a value from adding structure: "a/b" becomes a%2Fb and stays one segment. The
  // percent sign is encoded as well, so "%2e%2e" becomes %252e%252e, and decoding it once gives
  // the literal text back, not a pair of dots.
  const Case cases[] = {
      {"/api/tasks/", {}, "/api/tasks/"},
      {"/api/tasks/{}",
       {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"},
       "/api/tasks/0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b"},
      {"/api/tasks/{}/comments/{}", {"a/b", "c?d#e"}, "/api/tasks/a%2Fb/comments/c%3Fd%23e"},
      {"/api/sharing/invites/{}/claim", {"tok en&x=1"}, "/api/sharing/invites/tok%20en%26x%3D1/claim"},
      {"/api/tasks/{}", {"..."}, "/api/tasks/..."},
      {"/api/tasks/{}", {"a.b"}, "/api/tasks/a.b"},
      {"/api/tasks/{}", {"%2e%2e"}, "/api/tasks/%252e%252e"},
      {"/api/tasks/{}?recurrenceScope={}",
       {"t1", "ThisOccurrence"},
       "/api/tasks/t1?recurrenceScope=ThisOccurrence"},
      {"/api/sharing/keys/lookup?email={}", {"a+b@x.org"}, "/api/sharing/keys/lookup?email=a%2Bb%40x.org"},
      {"/api/orgs/{}/directory?q={}", {"o1", "é &="}, "/api/orgs/o1/directory?q=%C3%A9%20%26%3D"},
      // Dot values are harmless in a query value and pass there.
      {"/api/orgs/{}/directory?q={}", {"o1", ".."}, "/api/orgs/o1/directory?q=.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto path = fill_path(c.path, c.values);
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(*path, c.expected);
  }
}

TEST(FillPath, RefusesDotSegmentsAndEmptyValuesBeforeAnythingIsSent) {
  const std::string_view refused[] = {".", "..", ""};
  for (std::string_view value : refused) {
    for (std::string_view path :
         {"/api/tasks/{}", "/api/tasks/{}/comments", "/api/tasks/{}?recurrenceScope={}"}) {
      SCOPED_TRACE(std::string(path) + " <- '" + std::string(value) + "'");
      std::vector<std::string_view> values{value};
      // The template with a query has two placeholders. Filling the second keeps the count right,
      // so the refusal can only come from the value under test.
      if (path.find('?') != std::string_view::npos) values.push_back("ThisOccurrence");
      auto filled = fill_path(path, values);
      ASSERT_FALSE(filled);
      EXPECT_EQ(filled.error().kind(), CliError::Kind::Config);
    }
  }
  // A value after the first is checked too: "t1" passes and ".." in second place still fails the
  // whole call.
  auto second = fill_path("/api/tasks/{}/attachments/{}", std::array<std::string_view, 2>{"t1", ".."});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "\"..\" cannot stand as a segment of a request path");
}

TEST(RefuseDotSegment, RefusesOnlyTheTwoDotNames) {
  for (std::string_view value : {".", ".."}) {
    auto refused = refuse_dot_segment(value);
    ASSERT_FALSE(refused) << value;
    EXPECT_EQ(refused.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(refused.error().message(), fmt::format("\"{}\" cannot stand as a segment of a request path", value));
  }
  // Everything else is the service's to answer, the empty id included (the
  // request itself refuses that one).
  for (std::string_view value : {"", "...", "./", "a/..", " . ", "g-1"}) EXPECT_TRUE(refuse_dot_segment(value)) << value;
}

TEST(FillPath, CountsValuesAgainstTheTemplate) {
  // Both directions fail: no value for one placeholder, and two values for one placeholder.
  EXPECT_FALSE(fill_path("/api/tasks/{}", std::vector<std::string_view>{}));
  EXPECT_FALSE(fill_path("/api/tasks/{}", std::array<std::string_view, 2>{"a", "b"}));
}

TEST(BuildQueryString, WritesPresentPairsInOrder) {
  struct Case {
    std::vector<QueryPair> pairs;
    std::string expected;
  };
  // An absent value drops its pair, while an empty string keeps it as "k=". The question mark goes
  // before the first pair that is present, not the first one listed: with "a" absent, b=1 and c=2
  // give ?b=1&c=2, and with nothing present the path stays bare.
  const Case cases[] = {
      {{}, "/api/x"},
      {{{"a", std::nullopt}, {"b", std::nullopt}}, "/api/x"},
      {{{"a", std::nullopt}, {"b", "1"}, {"c", "2"}}, "/api/x?b=1&c=2"},
      {{{"a", "1"}, {"b", std::nullopt}, {"c", "2"}}, "/api/x?a=1&c=2"},
      {{{"q", "a&b=c d/e"}}, "/api/x?q=a%26b%3Dc%20d%2Fe"},
      {{{"start", "2026-01-05"}, {"end", "2026-01-11"}}, "/api/x?start=2026-01-05&end=2026-01-11"},
      {{{"k", ""}}, "/api/x?k="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(build_query_string("/api/x", c.pairs), c.expected);
  }
}

}  // namespace
}  // namespace korvella::endpoints
