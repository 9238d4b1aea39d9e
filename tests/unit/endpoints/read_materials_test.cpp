/*
 * Checks how fetch_read_materials turns two id lists into one or more POST requests and joins the
 * answers. Repeats are dropped within each list, at most 1000 ids go into one request, and
 * resources are placed before parents. sent_batches runs a fetch against a loopback server and
 * reads the id lists back out of the recorded requests. Other tests give each batch its own
 * answer, to follow the order of results and what a refused or failed batch does to the whole
 * fetch.
 */
#include "endpoints/read_materials.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

constexpr std::string_view k_path = "/api/sharing/resources/read-materials";

// Builds an answer with one owner keyring and one wrap group. The owner id lets a test tell which
// batch a keyring came from, and the parent kind lets it provoke a refusal.
std::string materials_answer(std::string_view owner_id, std::string_view parent_kind = "Project") {
  return R"({"ownerKeyrings":[{"resourceId":")" + std::string(owner_id) +
         R"(","resourceKind":"Task","epochs":[]}],"memberKeyrings":[],"legacyGrants":[],)"
         R"("wrapsByParent":[{"parentResourceKind":")" +
         std::string(parent_kind) + R"(","parentResourceId":"p","wraps":[]}]})";
}

// Numbers the ids from 0, so they are all different and dropping repeats never shrinks a list. A
// count of 0 gives an empty list.
std::vector<std::string> ids(std::string_view prefix, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

std::vector<EndpointRow> read_material_rows() {
  // Held in a variable because its answer has to be replaced before it moves into the row.
  Call call = record<records::ResourceReadMaterials>([](auto& s, auto) {
    // "t1" is repeated on purpose: the expected body lists it once.
    const std::vector<std::string> resources = {"t1", "t2", "t1"};
    const std::vector<std::string> parents = {"p1"};
    return fetch_read_materials(s, resources, parents);
  });
  // A wrap group under a task would be refused, so the answer names a project.
  call.answer = materials_answer("t1");
  return {
      {"fetch_read_materials", std::move(call), "POST", std::string(k_path),
       R"({"resourceIds":["t1","t2"],"wrapParentResourceIds":["p1"]})", Special::none, false},
  };
}

[[maybe_unused]] const bool k_read_material_rows_registered = register_rows(&read_material_rows);

// Calls three harness checks one by one, and no endpoint table is passed.
TEST(ReadMaterials, SendsAndRepeatsAsTheRowSays) {
  const auto rows = read_material_rows();
  expect_requests(rows);
  expect_special_statuses(rows);
  expect_repeat_after_refresh(rows);
}

// The two lists run in parallel: index i of each belongs to request i.
struct Batches {
  std::vector<std::vector<std::string>> resources;
  std::vector<std::vector<std::string>> parents;
};

// Returns what was sent, not what came back. The single listed reply has to serve every request of
// the fetch, up to three in the cases below.
Batches sent_batches(const std::vector<std::string>& resources, const std::vector<std::string>& parents) {
  LoopbackServer server(in_order({reply(200, materials_answer("r"))}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  // An EXPECT, because the fatal ASSERT macros can't be used in a function that returns a value.
  EXPECT_TRUE(fetch_read_materials(session, resources, parents));
  Batches batches;
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.target, k_path);
    const auto body = nlohmann::json::parse(request.body);
    batches.resources.push_back(body.at("resourceIds").get<std::vector<std::string>>());
    batches.parents.push_back(body.at("wrapParentResourceIds").get<std::vector<std::string>>());
  }
  return batches;
}

std::vector<std::size_t> sizes(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::size_t> out;
  for (const auto& list : lists) out.push_back(list.size());
  return out;
}

// The limit of 1000 covers both lists together. With 999 resources and 5 parents the first request
// has room for one parent, and the second carries no resources and the other 4.
TEST(ReadMaterials, BatchesAThousandIdsResourcesFirst) {
  struct Case {
    int resources;
    int parents;
    std::vector<std::size_t> resource_sizes;
    std::vector<std::size_t> parent_sizes;
  };
  // The sizes are listed per request, so their count is also the number of requests: none for two
  // empty lists, three for 2001 parents.
  const Case cases[] = {
      {0, 0, {}, {}},
      {1000, 0, {1000}, {0}},
      {1001, 0, {1000, 1}, {0, 0}},
      {999, 5, {999, 0}, {1, 4}},
      {0, 2001, {0, 0, 0}, {1000, 1000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resources) + " resources, " + std::to_string(c.parents) + " parents");
    const Batches batches = sent_batches(ids("r", c.resources), ids("p", c.parents));
    EXPECT_EQ(sizes(batches.resources), c.resource_sizes);
    EXPECT_EQ(sizes(batches.parents), c.parent_sizes);
  }
}

TEST(ReadMaterials, RepeatsAreDroppedWithinEachListInFirstSeenOrder) {
  // "a" is in both lists and survives in both, so repeats are dropped within a list but not across
  // the two.
  const Batches batches = sent_batches({"b", "a", "b", "b", "c", "a"}, {"a", "p", "a"});
  // Guards the [0] accesses below. One size check covers both lists, as they grow together.
  ASSERT_EQ(batches.resources.size(), 1u);
  EXPECT_EQ(batches.resources[0], (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(batches.parents[0], (std::vector<std::string>{"a", "p"}));
}

// 1001 resources make two batches, each with its own answer.
TEST(ReadMaterials, AppendsEveryBatchInOrder) {
  LoopbackServer server(
      in_order({reply(200, materials_answer("first")), reply(200, materials_answer("second"))}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  auto result = fetch_read_materials(session, ids("r", 1001), {});
  ASSERT_TRUE(result) << describe_error(result.error());
  ASSERT_EQ(result->owner_keyrings.size(), 2u);
  EXPECT_EQ(result->owner_keyrings[0].resource_id, "first");
  EXPECT_EQ(result->owner_keyrings[1].resource_id, "second");
  // Both answers name the parent "p", and two groups remain, so groups are appended and not merged
  // by parent.
  EXPECT_EQ(result->wraps_by_parent.size(), 2u);
}

// Only the second answer is bad, yet the result is an error, so the good first batch is not
// returned either.
TEST(ReadMaterials, AWrapGroupUnderATaskRefusesEverything) {
  LoopbackServer server(
      in_order({reply(200, materials_answer("first")), reply(200, materials_answer("x", "Task"))}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  auto result = fetch_read_materials(session, ids("r", 1001), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(
      describe_error(result.error()),
      "error Refused a batched child-key wrap named a non-project parent; refusing ambiguous key recovery");
  // Both requests went out, because the refusal depends on the content of the second answer.
  EXPECT_EQ(server.request_count(), 2u);
}

// 2500 ids would need three batches: 1000, 1000 and 500.
TEST(ReadMaterials, AFailedBatchEndsTheFetch) {
  LoopbackServer server(in_order({reply(200, materials_answer("first")), reply(500, "down")}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  auto result = fetch_read_materials(session, ids("r", 2500), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(describe_error(result.error()), "error Api 500 down");
  // Two requests means that the failed batch was not repeated and the third was never sent.
  EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
}  // namespace korvella::endpoints
