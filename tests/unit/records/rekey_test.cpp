/*
 * Pins how a task rekey route and a rekey batch response are read from JSON, both as objects keyed
 * by name and as arrays read by position. Good documents are checked field by field, and bad ones
 * by the exact message that read_message returns, which carries no position here. The route
 * objects can be built from one shared prefix that a helper closes, so a case may add a key or
 * repeat one.
 */
#include "records/rekey.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

// Left without its closing brace so that route() can append members; on its own it is not valid
// JSON.
constexpr const char* k_route =
    R"({"canonicalResourceId":"c","authorityResourceId":"a","keyEpoch":3,"authorityKeyEpoch":1,)"
    R"("usesProjectKeyDirectly":false,"isPrivate":false,"invalid":false)";

// A non-empty extra must begin with a comma, because it is pasted directly after the last member.
std::string route(const std::string& extra) { return std::string(k_route) + extra + "}"; }

TEST(TaskRekeyRoute, ReadsARoute) {
  auto r = json::read_json_document<TaskRekeyRoute>(route(R"(,"note":"skipped")"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->canonical_resource_id, "c");
  EXPECT_EQ(r->authority_resource_id, "a");
  EXPECT_EQ(r->key_epoch, 3);
  EXPECT_EQ(r->authority_key_epoch, 1);
  EXPECT_FALSE(r->uses_project_key_directly || r->is_private || r->invalid);
  // The array form takes the seven values in field order. An epoch of -1 is read as it stands, not
  // rejected as out of range.
  auto no_key_yet = json::read_json_document<TaskRekeyRoute>(R"(["t","t",-1,-1,false,false,true])");
  ASSERT_TRUE(no_key_yet);
  EXPECT_EQ(no_key_yet->key_epoch, -1);
  EXPECT_TRUE(no_key_yet->invalid);
}

TEST(TaskRekeyRoute, Failures) {
  struct Case {
    std::string document;
    std::string message;
  };
  // The first case erases the 13 characters of `"keyEpoch":3,` from the prefix, so the appended
  // 300 is the sole epoch; the second leaves them in and gets the duplicate error. Bad values win
  // over absent fields: 2147483648 is one past the i32 maximum and is reported although later
  // fields are missing too.
  const Case cases[] = {
      {route(R"(,"keyEpoch":300)").replace(std::string(k_route).find(R"("keyEpoch":3,)"), 13, ""), "ok"},
      {route(R"(,"keyEpoch":1)"), "duplicate field `keyEpoch`"},
      {R"({"canonicalResourceId":"c","authorityResourceId":"a","keyEpoch":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"canonicalResourceId":"c","authorityResourceId":"a","keyEpoch":1.5})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"canonicalResourceId":"c","authorityResourceId":"a","keyEpoch":1,"authorityKeyEpoch":1,)"
       R"("usesProjectKeyDirectly":false,"isPrivate":false})",
       "missing field `invalid`"},
      {R"({"canonicalResourceId":"c","authorityResourceId":"a","authorityKeyEpoch":1,"usesProjectKeyDirectly":false,)"
       R"("invalid":false})",
       "missing field `keyEpoch`"},
      {R"({"isPrivate":null})", "invalid type: null, expected a boolean"},
      {R"(["c","a",1,1,false,false])", "invalid length 6, expected struct TaskRekeyRoute with 7 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<TaskRekeyRoute>(c.document), c.message) << c.document;
  // Keys map to zero-based field positions, and 7, the field count, stands for an unknown key.
  // Matching is case-sensitive.
  EXPECT_EQ(task_rekey_route_field_from_key("invalid"), 6u);
  EXPECT_EQ(task_rekey_route_field_from_key("Invalid"), 7u);
}

TEST(RekeyBatchResponse, ResultsAndFailures) {
  // The reason may be absent, null, or cut off the end of the array form, and the three read alike
  // as no reason.
  auto r = json::read_json_document<RekeyBatchResponse>(
      R"({"results":[{"id":"a","applied":true},{"id":"b","applied":false,"reason":"stale epoch"},)"
      R"({"id":"c","applied":false,"reason":null},["d",true]]})");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->results.size(), 4u);
  EXPECT_FALSE(r->results[0].reason);
  EXPECT_EQ(r->results[1].reason, "stale epoch");
  EXPECT_FALSE(r->results[2].reason);
  EXPECT_EQ(r->results[3].id, "d");
  EXPECT_TRUE(r->results[3].applied);
  struct Case {
    const char* document;
    const char* message;
  };
  // An item array needs two values, yet the message for one value names the full count of three.
  // An empty result list is fine, but the list itself must be present.
  const Case cases[] = {
      {R"({"results":[]})", "ok"},
      {R"({})", "missing field `results`"},
      {R"({"results":null})", "invalid type: null, expected a sequence"},
      {R"([])", "invalid length 0, expected struct RekeyBatchResponse with 1 element"},
      {R"({"results":[{"id":"a"}]})", "missing field `applied`"},
      {R"({"results":[{"applied":true}]})", "missing field `id`"},
      {R"({"results":[["a"]]})", "invalid length 1, expected struct RekeyBatchItemResult with 3 elements"},
      {R"({"results":[],"results":[]})", "duplicate field `results`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_message<RekeyBatchResponse>(c.document), c.message) << c.document;
}

}  // namespace
}  // namespace korvella::records
