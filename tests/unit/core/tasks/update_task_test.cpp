/*
 * Runs update_task on task t1 against a fake service and checks the requests it makes, the body it
 * puts and the previews it returns. Each test edits two things: `stored`, the task as the service
 * holds it, and `update`, the change being asked for. run() then serves the current `stored` and
 * calls update_task, either applying the change or only previewing it. Both members keep their
 * values between runs in one test, so later steps build on earlier ones unless a field is reset.
 * Shared tasks and moves into a shared project are checked through previews only.
 */
#include "core/tasks/update_task.hpp"

#include <gtest/gtest.h>

#include "records/content_sealing.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

constexpr std::string_view k_updated_task = "/api/tasks/t1";

// Members are initialised in declaration order, and `session` is built from `me` and `service`, so
// it must stay below them.
struct UpdateTask : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  nlohmann::json stored;
  TaskUpdate update;

  void SetUp() override {
    // The labels are stored as l2, then l1, so a write that sorted them would be noticed.
    stored = task_json("t1", "p1",
                       {{"encryptedContent", seal_private("Plan", "notes", "task:t1")},
                        {"projectSectionId", "s1"},
                        {"workflowStateId", "w1"},
                        {"priority", "High"},
                        {"labelDetails", {{{"id", "l2"}}, {{"id", "l1"}}}}});
    // The service answers a PUT with the task as written.
    service.on("PUT", k_updated_task, [this](const ReceivedRequest& r) {
      // The handler reads `stored` when the request arrives, so edits a test makes after SetUp are
      // seen. Only the sealed content is taken from the request; the other fields of the answer
      // stay as stored, so a changed priority must be checked in put_body() and not in the
      // outcome.
      const auto body = nlohmann::json::parse(r.body);
      nlohmann::json written = stored;
      written["encryptedContent"] = body.at("encryptedContent");
      return reply(200, written.dump());
    });
    // Only the project "shared" is given a resourceId here, which makes it the shared destination
    // for the move test; p1 and p2 serve as unshared ones.
    service.on_json(
        "GET", "/api/projects/",
        {project_json("p1"), project_json("p2"), project_json("shared", {{"resourceId", "shared"}})});
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    update.id = "t1";
  }

  // The binding is "task:t1" for a single task and "series:s9" for one in a series. Passing no
  // details leaves them out of the content.
  std::string seal_private(std::string_view title, std::optional<std::string_view> details,
                           std::string_view binding) {
    records::TaskContent content{SecretString(title), std::nullopt};
    if (details) content.details = SecretString(*details);
    return *records::seal_content(content, me.dek, binding);
  }

  // Registers the answer on every run, because tests change `stored` between runs and each run
  // must read the current task.
  Result<OpOutcome> run(bool apply) {
    service.on_json("GET", k_updated_task, stored);
    return update_task(session, me.dek, update, apply, {});
  }

  nlohmann::json put_body() const { return service.body_of("PUT", k_updated_task); }
};

// Each case is run with apply set, yet no call reaches the service: the choices are checked before
// the task is even read.
TEST_F(UpdateTask, ConflictingChoicesAreRefusedBeforeAnyRequest) {
  const struct {
    std::function<void(TaskUpdate&)> set;
    std::string expected;
  } cases[] = {
      {[](auto& u) {
         u.assignee_user_id = "u";
         u.clear_assignee = true;
       },
       "configuration error: pass at most one of assignee_user_id, assignee_agent_id, or clear_assignee"},
      {[](auto& u) {
         u.assignee_user_id = "u";
         u.assignee_agent_id = "a";
       },
       "configuration error: pass at most one of assignee_user_id, assignee_agent_id, or clear_assignee"},
      {[](auto& u) {
         u.parent_task_id = "p";
         u.clear_parent = true;
       },
       "configuration error: pass at most one of parent_task_id or clear_parent"},
  };
  for (const auto& c : cases) {
    // Starts from an empty update each time; otherwise the fields set by one case would carry over
    // and trigger the wrong refusal in the next.
    update = TaskUpdate{};
    update.id = "t1";
    c.set(update);
    const auto refused = run(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), c.expected);
  }
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(UpdateTask, APrivateTaskIsWrittenWholeWithOnePut) {
  update.title = SecretString("Plan v2");
  update.priority = "Low";
  update.recurrence_scope = "entireseries";
  const auto outcome = run(true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // An update that changes no project needs neither the project list nor the grants, only one read
  // and one write.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/tasks/t1", "PUT /api/tasks/t1"}));
  auto body = put_body();
  // The update gives a title but no details, so "notes" must be carried over from the stored
  // content before sealing again.
  EXPECT_EQ(opened(body.at("encryptedContent"), me.dek, "task:t1"),
            R"({"title":"Plan v2","details":"notes"})");
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(2, 0));
  // The sealed content was checked above by opening it. With it removed, the rest is compared as a
  // whole, so an extra or a missing field fails too.
  body.erase("encryptedContent");
  // The stored labelDetails go back as plain ids in their stored order. Section, state and project
  // are sent although the update does not mention them.
  EXPECT_EQ(body, (nlohmann::json{{"projectId", "p1"},
                                  {"projectSectionId", "s1"},
                                  {"workflowStateId", "w1"},
                                  {"labelIds", {"l2", "l1"}},
                                  {"priority", "Low"},
                                  {"isBlocked", false},
                                  {"recurrenceFrequency", "none"},
                                  {"recurrenceInterval", 1},
                                  {"recurrenceScope", "entireseries"}}));
  EXPECT_EQ(outcome->value().at("title"), "Plan v2");
}

TEST_F(UpdateTask, TheContentDecisionOfThePrivateRoad) {
  // Nothing about the content: the stored blob goes back unchanged, even unreadable.
  stored["encryptedContent"] =
      *records::seal_content(records::TaskContent{SecretString("x"), std::nullopt}, key_of(0x77), "task:t1");
  // A change that leaves title and details alone, so the content need not be opened, which under
  // this key would fail.
  update.is_blocked = true;
  ASSERT_TRUE(run(true));
  EXPECT_EQ(put_body().at("encryptedContent"), stored["encryptedContent"]);

  // Details alone over content that does not open would wipe the title: refused, even as a preview.
  update.details = SecretString("d");
  for (const bool apply : {false, true}) {
    const auto refused = run(apply);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        "refused: this task's existing content did not decrypt under your key (e.g. a stale key after an "
        "account migration); refusing to overwrite it with an empty title — pass an explicit title to "
        "replace it intentionally");
  }
  // A title replaces it deliberately.
  update.title = SecretString("fresh");
  ASSERT_TRUE(run(true));
  // The details come from the update, which still holds "d" from the refused step; nothing is
  // taken from the unreadable blob.
  EXPECT_EQ(opened(put_body().at("encryptedContent"), me.dek, "task:t1"),
            R"({"title":"fresh","details":"d"})");

  // Details alone on a task without content: an empty title.
  stored.erase("encryptedContent");
  // The title set above must be cleared to test details alone. With no stored content there is no
  // title to lose, so the same request that was refused earlier now goes through.
  update.title.reset();
  ASSERT_TRUE(run(true));
  EXPECT_EQ(opened(put_body().at("encryptedContent"), me.dek, "task:t1"), R"({"title":"","details":"d"})");
}

// Content of a recurring task is bound to its series, not to the task. The preview shows "Standup"
// as the current title, so reading uses the series binding, and the last check opens the written
// content with it.
TEST_F(UpdateTask, ARecurringTaskIsSealedUnderItsSeriesAndPreviewedAsRecurring) {
  stored["recurrenceSeriesId"] = "s9";
  stored["recurrenceFrequency"] = "Weekly";
  stored["encryptedContent"] = seal_private("Standup", std::nullopt, "series:s9");
  update.title = SecretString("Standup!");
  const auto preview = run(false);
  ASSERT_TRUE(preview);
  // Fields the update does not name are the same under "current" and "proposed". No scope was
  // given, so the preview reports "ThisOccurrence".
  EXPECT_EQ(preview->value(), (nlohmann::json{{"current",
                                               {{"assigneeAgentId", nullptr},
                                                {"assigneeDisplayName", nullptr},
                                                {"assigneeUserId", nullptr},
                                                {"details", nullptr},
                                                {"isBlocked", false},
                                                {"parentTaskId", nullptr},
                                                {"priority", "High"},
                                                {"title", "Standup"},
                                                {"workflowStateId", "w1"}}},
                                              {"id", "t1"},
                                              {"proposed",
                                               {{"assigneeAgentId", nullptr},
                                                {"assigneeUserId", nullptr},
                                                {"details", nullptr},
                                                {"isBlocked", false},
                                                {"parentTaskId", nullptr},
                                                {"priority", "High"},
                                                {"title", "Standup!"},
                                                {"workflowStateId", "w1"}}},
                                              {"recurrenceScope", "ThisOccurrence"},
                                              {"recurring", true}}));
  EXPECT_EQ(service.count_of("PUT", k_updated_task), 0u);
  ASSERT_TRUE(run(true));
  EXPECT_TRUE(opened(put_body().at("encryptedContent"), me.dek, "series:s9"));
}

// The move drops the workflow state w1 but sends the section s1 along with the new project p2.
TEST_F(UpdateTask, AMoveBetweenUnsharedProjectsDropsTheStateAndKeepsTheSection) {
  update.project_id = "p2";
  ASSERT_TRUE(run(true));
  const auto body = put_body();
  EXPECT_EQ(body.at("projectId"), "p2");
  EXPECT_EQ(body.at("projectSectionId"), "s1");
  EXPECT_FALSE(body.contains("workflowStateId"));
  // The count adds up over the whole test, so the same value after the second run shows that no
  // further list was read.
  EXPECT_EQ(service.count_of("GET", "/api/projects/"), 1u);

  update.project_id = "p1";  // the same project: no move, no project list
  ASSERT_TRUE(run(true));
  EXPECT_EQ(put_body().at("workflowStateId"), "w1");
  EXPECT_EQ(service.count_of("GET", "/api/projects/"), 1u);
}

// Both halves are previews: a private task moving into a shared project is reported as a move
// "with-crypto", and a metadata change to a shared task as a save through "metadata". Neither
// sends the plain PUT.
TEST_F(UpdateTask, SharedTasksAndSharedBoundariesTakeTheirOwnRoads) {
  update.project_id = "shared";
  service.on_json("GET", "/api/tasks/t1/comments", {{"comments", nlohmann::json::array()}});
  service.on_json("GET", "/api/tasks/t1/subtasks", nlohmann::json::array());
  // The destination's key at epoch 0, wrapped for this account's key.
  service.on_json("GET", "/api/sharing/resource-keys/shared?kind=Project",
                  {{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x5A), me.dek)}});
  const auto move = run(false);
  ASSERT_TRUE(move) << move.error().display();
  EXPECT_EQ(move->value().at("move"), "with-crypto");
  EXPECT_EQ(move->value().at("destinationProjectId"), "shared");

  // Without this reset the second half would still be a move; it is the resource fields set below
  // that make the task itself shared.
  update.project_id.reset();
  update.priority = "Low";
  stored["resourceId"] = "r1";
  stored["resourceKind"] = "Task";
  const auto shared = run(false);
  ASSERT_TRUE(shared) << shared.error().display();
  EXPECT_EQ(shared->value().at("saveVia").at("metadata"), "metadata");
  EXPECT_EQ(service.count_of("PUT", k_updated_task), 0u);
}

}  // namespace
}  // namespace korvella::core::tasks
