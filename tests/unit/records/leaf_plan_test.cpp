/*
 * Checks the reading of ProjectLeafPlan and of the two records nested in it, ProjectLeafSnapshot
 * and ProjectLeafPlanMember. One test reads a full plan and compares its fields, and the others
 * run tables of documents against "ok" or the exact error text. Objects and positional arrays can
 * be mixed inside one document, since each nested record chooses its own form. The lookups from
 * key to field index are checked as well, because those indexes follow the same order as the array
 * elements.
 */
#include "records/leaf_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "records/read_outcome.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

TEST(LeafPlanRecords, ReadsAWholePlan) {
  // The first member is an object and the second an array, so both forms pass through the same
  // list. planVersion is not a field of the plan and is skipped. A null currentChildKeyEpoch means
  // no value, which must stay distinct from the 0 given for proposedChildKeyEpoch.
  ProjectLeafPlan plan = read_ok<ProjectLeafPlan>(R"({
    "taskId": "t-1", "projectId": "p-1", "ownerUserId": "u-owner", "isOwner": true,
    "parentKeyEpoch": 2, "currentChildKeyEpoch": null, "proposedChildKeyEpoch": 0,
    "isMaterialized": false,
    "snapshot": {"contentVersion": 7, "parentTaskId": "t-0", "resourceId": null},
    "recurrenceSeriesIds": ["s-1", "s-2"],
    "directMembers": [
      {"memberUserId": "u-2", "isAgent": false, "canWrite": true, "canComment": true, "statusVersion": 3,
       "memberPublicKeyId": "pk-2", "x25519PublicKey": "a2V5"},
      ["agent-1", true, false, true, 0, null, "YWdlbnQ="]
    ],
    "planVersion": 2
  })");
  EXPECT_EQ(plan.task_id, "t-1");
  EXPECT_EQ(plan.project_id, "p-1");
  EXPECT_EQ(plan.owner_user_id, "u-owner");
  EXPECT_TRUE(plan.is_owner);
  EXPECT_EQ(plan.parent_key_epoch, 2);
  EXPECT_EQ(plan.current_child_key_epoch, std::nullopt);
  EXPECT_EQ(plan.proposed_child_key_epoch, 0);
  EXPECT_FALSE(plan.is_materialized);
  EXPECT_EQ(plan.snapshot.content_version, 7);
  EXPECT_EQ(plan.snapshot.parent_task_id, "t-0");
  EXPECT_EQ(plan.snapshot.resource_id, std::nullopt);
  EXPECT_EQ(plan.recurrence_series_ids, (std::vector<std::string>{"s-1", "s-2"}));
  // The size is asserted before the reference below is taken, as indexing a shorter vector would
  // be undefined.
  ASSERT_EQ(plan.direct_members.size(), 2U);
  const ProjectLeafPlanMember& m = plan.direct_members[0];
  EXPECT_EQ(m.member_user_id, "u-2");
  EXPECT_FALSE(m.is_agent);
  EXPECT_TRUE(m.can_write);
  EXPECT_TRUE(m.can_comment);
  EXPECT_EQ(m.status_version, 3);
  EXPECT_EQ(m.member_public_key_id, "pk-2");
  EXPECT_EQ(m.x25519_public_key, "a2V5");
  EXPECT_TRUE(plan.direct_members[1].is_agent);
  EXPECT_EQ(plan.direct_members[1].member_public_key_id, std::nullopt);
}

TEST(LeafPlanRecords, PlanBoundaries) {
  // Holds the first three required keys and ends in a comma, so a row must add at least one more
  // key after it to stay valid JSON.
  constexpr const char* k_head = R"("taskId":"t","projectId":"p","ownerUserId":"o",)";
  // Epochs outside 0 to 255 still read, as 256 and -1 show. The lists recurrenceSeriesIds and
  // directMembers may be left out, but a null in place of a list is refused. In the row that
  // repeats taskId, isOwner and others are missing too, yet the duplicate is what gets reported,
  // because it is met while keys are still being read.
  const std::string cases[][2] = {
      {std::string("{") + k_head + R"("isOwner":false,"parentKeyEpoch":256,"proposedChildKeyEpoch":-1,)"
                                   R"("isMaterialized":true,"snapshot":[4]})",
       "ok"},
      {std::string("{") + k_head + R"("isOwner":false,"parentKeyEpoch":0,"proposedChildKeyEpoch":1,)"
                                   R"("isMaterialized":false})",
       "missing field `snapshot`"},
      {std::string("{") + k_head + R"("parentKeyEpoch":0,"proposedChildKeyEpoch":1,"isMaterialized":false})",
       "missing field `isOwner`"},
      {std::string("{") + k_head + R"("isOwner":false,"parentKeyEpoch":0,"proposedChildKeyEpoch":1,)"
                                   R"("isMaterialized":false,"snapshot":null})",
       "invalid type: null, expected struct ProjectLeafSnapshot"},
      {std::string("{") + k_head + R"("isOwner":false,"parentKeyEpoch":0,"proposedChildKeyEpoch":1,)"
                                   R"("isMaterialized":false,"snapshot":[1],"directMembers":null})",
       "invalid type: null, expected a sequence"},
      {std::string("{") + k_head + R"("isOwner":null,"parentKeyEpoch":0,"proposedChildKeyEpoch":1,)"
                                   R"("isMaterialized":false,"snapshot":[1]})",
       "invalid type: null, expected a boolean"},
      {std::string("{") + k_head + R"("taskId":"again"})", "duplicate field `taskId`"},
      // Nine values are a whole plan; five miss proposedChildKeyEpoch, as the
      // current epoch before it defaults.
      {R"(["t","p","o",true,0,null,1,false,[1]])", "ok"},
      {R"(["t","p","o",true,0])", "invalid length 6, expected struct ProjectLeafPlan with 11 elements"},
      {R"(["t","p","o",true,0,null,1,false,[1],[],[],0])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<ProjectLeafPlan>(c[0]), c[1]) << c[0];
  // directMembers is the last of eleven fields, so its index is 10. An unknown key gives 11, the
  // number of fields, which is never a valid index.
  EXPECT_EQ(project_leaf_plan_field_from_key("directMembers"), 10U);
  EXPECT_EQ(project_leaf_plan_field_from_key("members"), 11U);
}

TEST(LeafPlanRecords, MembersAndSnapshots) {
  // The optional memberPublicKeyId at index 5 sits before the required x25519PublicKey at index 6.
  // An array of five elements therefore passes index 5 by default and fails at 6, with the same
  // message as an array of six. With three elements the required canComment at index 3 is the
  // first one missing, so the message says 3.
  const Case members[] = {
      {R"({"memberUserId":"u","isAgent":true,"canWrite":false,"canComment":false,"statusVersion":-5,)"
       R"("x25519PublicKey":"k"})",
       "ok"},
      {R"({"memberUserId":"u","isAgent":true,"canWrite":false,"canComment":false,"statusVersion":0})",
       "missing field `x25519PublicKey`"},
      {R"(["u",false,false,false,0,null,"k"])", "ok"},
      {R"(["u",false,false,false,0,"pk"])", "invalid length 6, expected struct ProjectLeafPlanMember with 7 elements"},
      {R"(["u",false,false,false,0])", "invalid length 6, expected struct ProjectLeafPlanMember with 7 elements"},
      {R"(["u",false,false])", "invalid length 3, expected struct ProjectLeafPlanMember with 7 elements"},
      {R"(["u",false,false,false,2147483648,null,"k"])", "invalid value: integer `2147483648`, expected i32"},
  };
  expect_outcomes<ProjectLeafPlanMember>(members);
  EXPECT_EQ(project_leaf_plan_member_field_from_key("x25519PublicKey"), 6U);

  ProjectLeafSnapshot snapshot = read_ok<ProjectLeafSnapshot>("[4]");
  EXPECT_EQ(snapshot.content_version, 4);
  EXPECT_EQ(snapshot.parent_task_id, std::nullopt);
  EXPECT_EQ(snapshot.resource_id, std::nullopt);
  // Only contentVersion is required, and a negative one is accepted. A fourth element is refused
  // even when it is null.
  const Case snapshots[] = {
      {R"({"contentVersion":-3})", "ok"},
      {R"({"parentTaskId":"t","resourceId":"r"})", "missing field `contentVersion`"},
      {R"([])", "invalid length 0, expected struct ProjectLeafSnapshot with 3 elements"},
      {R"([1,null,null,null])", "trailing characters"},
  };
  expect_outcomes<ProjectLeafSnapshot>(snapshots);
}

}  // namespace
}  // namespace korvella::records
