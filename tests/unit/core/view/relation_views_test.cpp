/*
 * Checks the JSON that task_relation_view and task_relations_view build from relation records
 * whose label and end titles are sealed. Two helpers build a relation from t1 to t2 with both
 * titles sealed under the account key, so a test only has to change the part it cares about. The
 * tests then vary the relation's own label or the target's resource key, which shows at which
 * level of the output a failed decryption is marked. The last test covers the grouping into three
 * arrays.
 */
#include "core/view/relation_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;

// Leaves resource_id and resource_kind untouched, so the end opens with the account key until a
// test assigns a resource to it.
records::TaskRelationTask end(std::string id, std::optional<std::string> sealed) {
  records::TaskRelationTask t;
  t.id = std::move(id);
  t.priority = "P2";
  t.recurrence_frequency = "none";
  t.created_at = "c";
  t.encrypted_content = std::move(sealed);
  return t;
}

// The binding of each title must name the id of the end it sits in, because text sealed for
// another task id does not open.
records::TaskRelation relation(std::string id, std::string kind, std::optional<std::string> sealed) {
  records::TaskRelation r;
  r.id = std::move(id);
  r.source_task_id = "t1";
  r.target_task_id = "t2";
  r.kind = std::move(kind);
  r.encrypted_content = std::move(sealed);
  r.is_active_blocker = true;
  r.created_at = "2024-01-01";
  r.source_task = end("t1", seal(R"({"title":"Source"})", account_key(), aad("task", "t1")));
  r.target_task = end("t2", seal(R"({"title":"Target"})", account_key(), aad("task", "t2")));
  return r;
}

TEST(TaskRelationView, PlainRelation) {
  const auto keys = new_view_keys();
  const auto view = task_relation_view(relation("r1", "Blocks", std::nullopt), account_key(), keys);
  // An unsealed label is a null value without a marker; the marker is kept for text that exists
  // but can't be opened.
  EXPECT_TRUE(view["customLabel"].is_null());
  EXPECT_FALSE(view.contains("__undecryptable"));
  EXPECT_EQ(view["sourceTask"]["title"], "Source");
  EXPECT_EQ(view["targetTask"]["title"], "Target");
  // nlohmann::json keeps object keys sorted, so the expected list is alphabetical. Comparing the
  // full list also catches an added or renamed key.
  std::vector<std::string> keys_in_order;
  for (const auto& item : view.items()) keys_in_order.push_back(item.key());
  EXPECT_EQ(keys_in_order,
            (std::vector<std::string>{"createdAt", "customLabel", "id", "isActiveBlocker", "kind",
                                      "sourceTask", "sourceTaskId", "targetTask", "targetTaskId"}));
}

TEST(TaskRelationView, CustomLabelStates) {
  const auto keys = new_view_keys();
  const auto binding = aad("taskrelation", "r1");
  struct Case {
    const char* name;
    std::string sealed;
    json label;
    const char* marker;
  };
  // The third row has the right key and binding, so only its changed scheme can explain why its
  // marker differs from the second row's.
  const Case cases[] = {
      {"own label", seal(named("follows up"), account_key(), binding), "follows up", nullptr},
      {"another account's label", seal(named("theirs"), other_key(), binding), nullptr, "__undecryptable"},
      {"newer scheme", with_scheme(seal(named("new"), account_key(), binding), 4), nullptr,
       "__needs_newer_client"},
  };
  for (const auto& c : cases) {
    const auto view = task_relation_view(relation("r1", "Custom", c.sealed), account_key(), keys);
    EXPECT_EQ(view["customLabel"], c.label) << c.name;
    if (c.marker) {
      EXPECT_EQ(view[c.marker], json({"customLabel"})) << c.name;
    } else {
      EXPECT_FALSE(view.contains("__undecryptable")) << c.name;
    }
  }
}

TEST(TaskRelationView, SharedEndWithoutItsKeyRingMarksOnlyTheEnd) {
  auto r = relation("r1", "RelatesTo", std::nullopt);
  r.target_task.resource_id = "rk";
  r.target_task.resource_kind = records::ResourceKind::Task;
  // Replaces the title with one sealed under a resource key at epoch 0. With no key rings the
  // title stays null, and the marker sits inside targetTask, not on the relation.
  r.target_task.encrypted_content = seal_v3(R"({"title":"Shared"})", filled_key(0xC1), aad("task", "t2"), 0);
  const auto locked = task_relation_view(r, account_key(), new_view_keys());
  EXPECT_FALSE(locked.contains("__undecryptable"));
  EXPECT_TRUE(locked["targetTask"]["title"].is_null());
  EXPECT_EQ(locked["targetTask"]["__undecryptable"], json({"title"}));
  ViewKeys keys;
  // The ring is found by kind and id together; its epoch 0 entry matches the key used for sealing,
  // so the same record now opens.
  keys.resource_keys[{records::ResourceKind::Task, "rk"}] = keyring({{0, 0xC1}});
  EXPECT_EQ(task_relation_view(r, account_key(), keys)["targetTask"]["title"], "Shared");
}

TEST(TaskRelationsView, ThreeGroupsInRecordOrder) {
  const auto keys = new_view_keys();
  EXPECT_EQ(
      task_relations_view({}, account_key(), keys),
      json({{"activeBlockers", json::array()}, {"incoming", json::array()}, {"outgoing", json::array()}}));
  // Relation "a" is in two lists and must appear in both groups, while the unfilled incoming list
  // still gives an empty array.
  records::TaskRelations relations;
  relations.outgoing = {relation("a", "Blocks", std::nullopt), relation("b", "Duplicates", std::nullopt)};
  relations.active_blockers = {relation("a", "Blocks", std::nullopt)};
  const auto view = task_relations_view(relations, account_key(), keys);
  EXPECT_EQ(view["outgoing"].size(), 2u);
  EXPECT_EQ(view["outgoing"][1]["id"], "b");
  EXPECT_EQ(view["activeBlockers"][0]["id"], "a");
  EXPECT_EQ(view["incoming"], json::array());
}

}  // namespace
}  // namespace korvella::core::view
