/*
 * Runs the paged task listing against a loopback server that answers from a script, then checks
 * the merged tasks, the exact requests sent and the error text. A test describes pages as Page
 * values; run turns them into replies, lists through a fake session and hands back what came out
 * together with what the server saw. An id may carry a version after a colon, which lets a test
 * tell two copies of one task apart. The in-place sort and the removal of later copies are also
 * tested directly, without a server.
 */
#include "endpoints/task_listing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "support/api_fakes.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using testing::FakeRetryTiming;
using testing::FakeTokenSession;
using testing::LoopbackServer;
using testing::reply;
using testing::ScriptedReply;

// Enough of a task for the listing: its id and something to order by.
struct Task {
  std::string id;
  std::string version;
  int rank = 0;
};

api::ListDecoder<Task> task_decoder() {
  return [](std::string_view text) -> Result<std::vector<Task>> {
    // The last argument turns exceptions off: malformed text gives a discarded value, which is not
    // an array and so takes the same error return as a wrong type.
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array()) return std::unexpected(CliError::json("invalid type"));
    std::vector<Task> tasks;
    // The id is mandatory, as at() throws without it, while a missing version or rank falls back
    // to its default.
    for (const auto& t : value)
      tasks.push_back({t.at("id").get<std::string>(), t.value("v", ""), t.value("rank", 0)});
    return tasks;
  };
}

bool by_rank(const Task& a, const Task& b) { return a.rank < b.rank; }

// One page of the scripted listing: tasks (ids, optional version), then headers.
struct Page {
  // Each entry is "id" or "id:version".
  std::vector<std::string> ids;
  // nullopt leaves the header out; an empty string still sends it, with an empty value.
  std::optional<std::string> cursor;
  // Confirmed by default, so a test names the contract when it wants it missing or wrong.
  std::optional<std::string> contract = std::string(k_task_pagination_contract);
  // Anything but 200 replaces the task list with a plain text body.
  int status = 200;
};

// Ranks follow the position on the page and start again at 0 for every page, so tasks from
// different pages tie when sorted by rank.
ScriptedReply page_reply(const Page& p) {
  nlohmann::json tasks = nlohmann::json::array();
  int rank = 0;
  for (const auto& id : p.ids) {
    // "x:first" becomes id x with version first. Without a colon, find gives npos, substr(0, npos)
    // takes the whole entry as the id, and the version is empty.
    auto at = id.find(':');
    tasks.push_back({{"id", id.substr(0, at)},
                     {"v", at == std::string::npos ? "" : id.substr(at + 1)},
                     {"rank", rank++}});
  }
  testing::HeaderPairs headers;
  if (p.cursor) headers.emplace_back("x-next-cursor", *p.cursor);
  if (p.contract) headers.emplace_back("x-korvella-pagination-contract", *p.contract);
  return reply(p.status, p.status == 200 ? tasks.dump() : "token expired", headers);
}

// ids(3, "a") gives a0, a1, a2. Pages built with different letters as prefixes therefore share no
// id.
std::vector<std::string> ids(std::size_t n, const std::string& prefix) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Holds its own copies of what the server and session recorded, so a test can look at them after
// both are gone.
struct Listing {
  Result<std::vector<Task>> result;
  std::vector<testing::ReceivedRequest> requests;
  int connections;
  int refreshes;
};

// Scripts one reply per page, in the order given. A page that answers 401 takes up a reply like
// the rest, so the script lists replies, not distinct pages.
Listing run(std::vector<Page> pages) {
  std::vector<ScriptedReply> replies;
  for (const auto& p : pages) replies.push_back(page_reply(p));
  LoopbackServer server(testing::in_order(replies));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  // The listing has to finish before the return below reads the request log and the counters.
  auto result = list_all_tasks<Task>(session, task_decoder(), by_rank);
  return {std::move(result), server.requests(), server.connections_accepted(), session.refreshes};
}

// The limit of 200 in this target is why the tests below treat 200 entries as a full page. Later
// pages ask for the same target with the cursor appended.
const std::string k_first_target = "/api/tasks/?include=all&limit=200&paginationOrder=id";

TEST(ListAllTasks, AnEmptyAccountTakesOneRequest) {
  auto l = run({{.ids = {}, .cursor = std::nullopt}});
  ASSERT_TRUE(l.result);
  EXPECT_TRUE(l.result->empty());
  ASSERT_EQ(l.requests.size(), 1u);
  EXPECT_EQ(l.requests[0].target, k_first_target);
  EXPECT_EQ(l.requests[0].header("Authorization"), "Bearer tok-1");
}

TEST(ListAllTasks, FollowsCursorsAndEndsOnAShortPage) {
  // 0, 1 and 199 fall short of the limit, and 201 shows that a page longer than the limit may also
  // end the listing without a cursor.
  for (std::size_t last : {0u, 1u, 199u, 201u}) {
    SCOPED_TRACE(last);
    auto l = run({{.ids = ids(200, "a"), .cursor = "c1"}, {.ids = ids(last, "b"), .cursor = std::nullopt}});
    ASSERT_TRUE(l.result) << l.result.error().display();
    // The prefixes a and b keep all ids distinct, so nothing is dropped and the sizes add up: 200
    // + 199 = 399.
    EXPECT_EQ(l.result->size(), 200 + last);
    ASSERT_EQ(l.requests.size(), 2u);
    EXPECT_EQ(l.requests[1].target, k_first_target + "&cursor=c1");
  }
}

TEST(ListAllTasks, AFullPageWithoutACursorIsRefused) {
  auto l = run({{.ids = ids(200, "a"), .cursor = std::nullopt}});
  ASSERT_FALSE(l.result);
  EXPECT_EQ(l.result.error().display(),
            "http error: API returned a full task page without a continuation cursor");
  // Counted as received: a full page of repeats is still a full page.
  auto repeats =
      run({{.ids = ids(3, "a"), .cursor = "c"}, {.ids = std::vector<std::string>(200, "a1"), .cursor = {}}});
  // The second page adds no new task, since a1 came with the first, yet its 200 entries still make
  // it full.
  ASSERT_FALSE(repeats.result);
}

TEST(ListAllTasks, AnyRepeatedCursorIsRefused) {
  // The repeat is not next to its first use: A, B, A. Comparing a cursor with just the one before
  // would miss it and could loop for ever.
  auto l = run({{.ids = {"1"}, .cursor = "A"}, {.ids = {"2"}, .cursor = "B"}, {.ids = {"3"}, .cursor = "A"}});
  ASSERT_FALSE(l.result);
  EXPECT_EQ(l.result.error().display(), "http error: API returned the same task pagination cursor twice");
  EXPECT_EQ(l.requests.size(), 3u);

  // An empty cursor is still a cursor. The first is followed, as "&cursor=", and the second is
  // refused as a repeat.
  auto empty = run({{.ids = {}, .cursor = ""}, {.ids = {}, .cursor = ""}});
  ASSERT_FALSE(empty.result);
  EXPECT_EQ(empty.result.error().message(), "API returned the same task pagination cursor twice");
  ASSERT_EQ(empty.requests.size(), 2u);
  EXPECT_EQ(empty.requests[1].target, k_first_target + "&cursor=");
}

TEST(ListAllTasks, EveryPageMustConfirmTheContract) {
  // The match is exact: a missing header, other letter case, a trailing space, another version and
  // an empty value all count as unconfirmed.
  const std::optional<std::string> refused[] = {std::nullopt, "TASK-ID-V1", "task-id-v1 ", "task-id-v2", ""};
  for (const auto& contract : refused) {
    SCOPED_TRACE(contract.value_or("(absent)"));
    // The first page confirms the contract and the second does not, so a check made on the first
    // page alone would let this through. The tasks already gathered are not returned.
    auto l = run(
        {{.ids = {"1", "2"}, .cursor = "c"}, {.ids = {"3"}, .cursor = std::nullopt, .contract = contract}});
    ASSERT_FALSE(l.result);
    EXPECT_EQ(l.result.error().display(),
              "refused: the API did not confirm immutable task pagination; deploy the compatible API before "
              "this CLI");
  }
}

TEST(ListAllTasks, KeepsTheFirstCopyOfATask) {
  auto l =
      run({{.ids = {"x:first", "y", "x:same-page"}, .cursor = "c"}, {.ids = {"x:later", "z"}, .cursor = {}}});
  ASSERT_TRUE(l.result);
  // Five entries hold three ids. x has rank 0 while y and z have rank 1, so x sorts first and its
  // version tells which copy stayed.
  ASSERT_EQ(l.result->size(), 3u);
  EXPECT_EQ((*l.result)[0].id, "x");
  EXPECT_EQ((*l.result)[0].version, "first");
}

TEST(ListAllTasks, SortsStablyInTheListingOrder) {
  // Ranks restart on each page: 0,1 then 0,1,2; equal ranks keep their arrival order.
  auto l = run({{.ids = {"a", "b"}, .cursor = "c"}, {.ids = {"c", "d", "e"}, .cursor = {}}});
  ASSERT_TRUE(l.result);
  std::vector<std::string> order;
  for (const auto& t : *l.result) order.push_back(t.id);
  // a and c share rank 0, b and d share rank 1, and e alone has rank 2.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b", "d", "e"}));
}

// The records are moved along the permutation's cycles; a wrong step there
// loses, repeats or misplaces a record. Compared with std::stable_sort over
// inputs that hold long cycles, fixed points and many equal keys. The element
// holds a unique_ptr, so the sort cannot copy.
TEST(SortStablyInPlace, PlacesEveryRecordAsAStableSortWouldMovingOnly) {
  struct Row {
    int key;
    // Tells rows with equal keys apart, so a swap between ties shows.
    std::unique_ptr<int> arrival;
  };
  const auto key_order = [](const Row& a, const Row& b) { return a.key < b.key; };
  const std::vector<std::vector<int>> inputs = {
      {},
      {5},
      {1, 2, 3, 4},
      {4, 3, 2, 1},
      {2, 1, 2, 1, 2, 1},
      {3, 0, 1, 2},  // one cycle through every place
      {1, 1, 2, 2, 3},  // already in order, with ties
      [] {
        std::vector<int> keys;
        // 7919 leaves 2 when divided by 13, so the keys run 0, 2, 4 up to 12, then 1, 3 and on;
        // each of the 13 values comes 38 or 39 times.
        for (int i = 0; i < 500; ++i) keys.push_back((i * 7919) % 13);
        return keys;
      }(),
  };
  for (const auto& keys : inputs) {
    std::vector<Row> rows;
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
      rows.push_back({keys[i], std::make_unique<int>(i)});
      expected.emplace_back(keys[i], i);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sort_stably_in_place(rows, key_order);
    std::vector<std::pair<int, int>> got;
    // A row left in its moved-from state has a null pointer. It is reported as -1, which no
    // expected row holds, instead of being dereferenced.
    for (const auto& row : rows) got.emplace_back(row.key, row.arrival ? *row.arrival : -1);
    EXPECT_EQ(got, expected) << keys.size() << " keys";
  }
}

// Ids that only rise are all distinct and left as they are; anything else goes
// through the table of ids seen. Equal neighbours are the edge between the two.
TEST(KeepFirstCopies, KeepsTheFirstOfEachIdInArrivalOrder) {
  struct Row {
    std::string id;
    int arrival;
  };
  // Pairs the ids with the arrival numbers that survive: a, b, a, c, b keeps 0, 1 and 3. Arrival
  // order stays even when the ids are not sorted, as c, a, b shows.
  const std::vector<std::pair<std::vector<std::string>, std::vector<int>>> cases = {
      {{}, {}},
      {{"a"}, {0}},
      {{"a", "b", "c"}, {0, 1, 2}},
      {{"a", "a", "b"}, {0, 2}},
      {{"a", "b", "b"}, {0, 1}},
      {{"c", "a", "b"}, {0, 1, 2}},
      {{"a", "b", "a", "c", "b"}, {0, 1, 3}},
      {{"b", "a", "b", "a"}, {0, 1}},
  };
  for (const auto& [ids, kept] : cases) {
    std::vector<Row> rows;
    for (int i = 0; i < static_cast<int>(ids.size()); ++i) rows.push_back({ids[i], i});
    keep_first_copies(rows);
    std::vector<int> got;
    for (const auto& row : rows) got.push_back(row.arrival);
    EXPECT_EQ(got, kept) << ::testing::PrintToString(ids);
  }
}

TEST(ListAllTasks, A401OnAPageRenewsAndAsksForTheSamePageAgain) {
  // Three replies serve two pages. The 401 carries no contract header, yet the listing goes on, so
  // the missing header must not be held against that reply.
  auto l = run({{.ids = {"1"}, .cursor = "next"},
                {.ids = {}, .cursor = {}, .contract = {}, .status = 401},
                {.ids = {"2"}, .cursor = {}}});
  ASSERT_TRUE(l.result) << l.result.error().display();
  EXPECT_EQ(l.result->size(), 2u);
  EXPECT_EQ(l.refreshes, 1);
  ASSERT_EQ(l.requests.size(), 3u);
  // The retry keeps the cursor: neither restarting from the first page nor moving on would give
  // equal targets.
  EXPECT_EQ(l.requests[1].target, l.requests[2].target);
  EXPECT_EQ(l.requests[2].header("Authorization"), "Bearer tok-2");
}

TEST(ListAllTasks, PercentEncodesTheCursorFromTheHeader) {
  // Sent raw, & would start another parameter, # would end the query, the space would break the
  // request line and % would read as an escape.
  auto l = run({{.ids = {}, .cursor = "a&limit=1#f b/%"}, {.ids = {}, .cursor = {}}});
  ASSERT_TRUE(l.result);
  ASSERT_EQ(l.requests.size(), 2u);
  EXPECT_EQ(l.requests[1].target, k_first_target + "&cursor=a%26limit%3D1%23f%20b%2F%25");
}

TEST(ListAllTasks, ReadsEveryPageOverOneConnection) {
  // 49 pages of one task, each with its own cursor, then a last page of 7: 50 requests and 56
  // tasks.
  std::vector<Page> pages;
  for (int i = 0; i < 49; ++i)
    pages.push_back({.ids = {"p" + std::to_string(i)}, .cursor = "c" + std::to_string(i)});
  pages.push_back({.ids = ids(7, "last-"), .cursor = {}});
  auto l = run(pages);
  ASSERT_TRUE(l.result) << l.result.error().display();
  EXPECT_EQ(l.result->size(), 49u + 7);
  EXPECT_EQ(l.requests.size(), 50u);
  EXPECT_EQ(l.connections, 1);
}

TEST(ListAllTasks, ReadsTaskRecords) {
  auto task = [](const char* id, const char* created) {
    return nlohmann::json{{"id", id},           {"isCompleted", false},          {"projectId", "p"},
                          {"priority", "none"}, {"recurrenceFrequency", "none"}, {"createdAt", created}};
  };
  // nlohmann turns a braced list of objects into an array, because its elements are not key and
  // value pairs. The later task comes first, so the result shows whether sorting took place.
  nlohmann::json page = {task("b", "2025-02-01T00:00:00Z"), task("a", "2025-01-01T00:00:00Z")};
  LoopbackServer server(testing::in_order({reply(
      200, page.dump(), {{"x-korvella-pagination-contract", std::string(k_task_pagination_contract)}})}));
  FakeRetryTiming timing;
  FakeTokenSession session(testing::test_client(server.base_url(), timing));
  // Called without a decoder, the listing reads full task records.
  auto tasks = list_all_tasks(
      session, [](const records::Task& x, const records::Task& y) { return x.created_at < y.created_at; });
  ASSERT_TRUE(tasks) << tasks.error().display();
  ASSERT_EQ(tasks->size(), 2u);
  EXPECT_EQ((*tasks)[0].id, "a");

  // The contract is confirmed here, so the failure comes from the record, which has an id and
  // nothing else. The order passed below plays no part.
  LoopbackServer bad(
      testing::in_order({reply(200, R"([{"id":"x"}])", {{"x-korvella-pagination-contract", "task-id-v1"}})}));
  FakeTokenSession other(testing::test_client(bad.base_url(), timing));
  auto failed = list_all_tasks(other, [](const records::Task&, const records::Task&) { return false; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "json error: error decoding response body");
}

}  // namespace
}  // namespace korvella::endpoints
