/*
 * Checks how a task move treats share grants made directly on the task: which grants count, how
 * they are described, and when they stop the move. The records are built in memory, with no
 * service involved. In the first test the output of live_direct_grants feeds both the JSON and the
 * text about pending grants. The second passes hand-made DirectGrant values straight to
 * refuse_uncarried_members, so it does not rely on that filter.
 */
#include "core/tasks/move_grants.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::tasks {
namespace {

// The defaults describe an outgoing grant on task t1, so a test changes only the field it is
// about. Only a "user" grant gets an email; any other type can be named by its user id alone, as
// "u-bot" is below.
records::ShareGrant task_grant(std::string id, std::string status, std::string type = "user") {
  records::ShareGrant g;
  g.id = std::move(id);
  g.resource_id = "t1";
  g.resource_kind = "Task";
  g.direction = "outgoing";
  g.status = std::move(status);
  g.member_type = std::move(type);
  g.member_user_id = "u-" + g.id;
  if (g.member_type == "user") g.member_email = g.id + "@example.com";
  return g;
}

TEST(MoveGrants, OnlyTheLiveGrantsThisAccountMadeOnTheTaskAreItsDirectGrants) {
  auto incoming = task_grant("in", "accepted");
  incoming.direction = "incoming";
  auto other_task = task_grant("other", "accepted");
  other_task.resource_id = "t2";
  auto project = task_grant("project", "accepted");
  project.resource_kind = "project";
  auto editor = task_grant("ed", "accepted");
  // Write and comment rights together read back as the role "editor". The grants that leave both
  // alone come back as "viewer".
  editor.can_write = editor.can_comment = true;
  const std::vector<records::ShareGrant> grants{incoming,
                                                other_task,
                                                project,
                                                task_grant("gone", "declined"),
                                                editor,
                                                task_grant("new", "pending"),
                                                task_grant("bot", "pending", "agent")};
  const auto found = live_direct_grants(grants, "t1");
  // This has to be an assertion that stops the test, because the loop indexes the three expected
  // entries by the size of found.
  ASSERT_EQ(found.size(), 3u);
  const struct {
    std::string member, recipient, role;
    bool pending;
  } expected[] = {{"ed@example.com", "ed@example.com", "editor", false},
                  {"new@example.com", "new@example.com", "viewer", true},
                  {"agent u-bot", "--member-agent u-bot", "viewer", true}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].member, expected[i].member);
    EXPECT_EQ(found[i].recipient, expected[i].recipient);
    EXPECT_EQ(found[i].role, expected[i].role);
    EXPECT_EQ(found[i].pending, expected[i].pending) << found[i].member;
  }

  // Only the pending ones are named for the preview, each with its own way back.
  EXPECT_EQ(pending_grants_json(found),
            (nlohmann::json{{{"grantId", "new"}, {"member", "new@example.com"}, {"role", "viewer"}},
                            {{"grantId", "bot"}, {"member", "agent u-bot"}, {"role", "viewer"}}}));
  const std::string text = pending_grants_text(found, "t1", MoveTense::done);
  EXPECT_NE(text.find("`korvella share revoke bot`, then `korvella share task t1 --member-agent u-bot --role "
                      "viewer`, gives them every epoch"),
            std::string::npos)
      << text;
  // The first grant found is the accepted editor's, so nothing in this span is pending and the
  // text is empty.
  EXPECT_EQ(pending_grants_text(std::span(found).first(1), "t1", MoveTense::done), "");
}

TEST(MoveGrants, DirectGrantsStopAMoveOnlyWhereAnOrganizationProjectIsOnEitherSide) {
  const std::vector<DirectGrant> one{{"g1", "m@example.com", "m@example.com", "viewer", false}};
  ProjectBoundaryCrossing crossing{"src", "dst", true, false, true, false};
  EXPECT_TRUE(refuse_uncarried_members(one, crossing, "t1"));
  // With no direct grants there is nobody to lose access, so even organization projects on both
  // sides let the move pass.
  EXPECT_TRUE(refuse_uncarried_members({}, {"src", "dst", true, true, true, true}, "t1"));
  for (const bool source_is_org : {true, false}) {
    // One side at a time is made the organization project, and the refusal must read the same
    // whichever side it is.
    crossing.source_is_org = source_is_org;
    crossing.destination_is_org = !source_is_org;
    const auto refused = refuse_uncarried_members(one, crossing, "t1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        "refused: an organization project move cannot carry direct task-member keys: task t1 is shared on "
        "its own with m@example.com (grant g1), who would lose it; revoke that grant first (`korvella share "
        "revoke g1`), then move it");
  }
}

}  // namespace
}  // namespace korvella::core::tasks
