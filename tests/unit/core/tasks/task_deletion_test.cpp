/*
 * Tests delete_task, which loads the task before anything else and then either previews the
 * deletion or sends a DELETE with the recurrence scope in its query. The loaded task supplies the
 * title and whether it recurs.
 */
#include "core/tasks/task_deletion.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::sealed_title;
using testing::task_json;

class TaskDeletionTest : public testing::TaskOpsTest {};

TEST_F(TaskDeletionTest, PreviewShowsTheTaskAndTheDefaultScopeAndSendsNoWrite) {
  service.on_json("GET", "/api/tasks/t1",
                  task_json("t1", "p1", {{"encryptedContent", sealed_title("Old notes", dek, "task:t1")}}));
  const auto outcome = delete_task(session, dek, "t1", std::nullopt, false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "DryRun delete_task");
  // No scope was given, so the default ThisOccurrence is shown. The task has no series id, which
  // makes recurring false.
  EXPECT_EQ(outcome->value(), (json{{"id", "t1"},
                                    {"recurrenceScope", "ThisOccurrence"},
                                    {"recurring", false},
                                    {"title", "Old notes"}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/t1"});
}

TEST_F(TaskDeletionTest, SendsTheScopeAsGivenAsOneEncodedQueryValueForEveryTask) {
  struct Case {
    std::optional<std::string> given;
    json task;
    std::string query;
  };
  // Scopes pass through unchecked, even an unknown one or one in a different case. In the last row
  // & becomes %26 and = becomes %3D, so the text stays one value and cannot add a second query
  // parameter.
  const std::vector<Case> cases = {
      {std::nullopt, task_json("t1", "p1"), "ThisOccurrence"},
      {"entireseries", task_json("t1", "p1", {{"recurrenceSeriesId", "s1"}}), "entireseries"},
      {"Everything", task_json("t1", "p1"), "Everything"},
      {"EntireSeries&x=1", task_json("t1", "p1", {{"recurrenceSeriesId", "s1"}}), "EntireSeries%26x%3D1"},
  };
  for (const Case& c : cases) {
    testing::FakeService fresh;
    session::Session s = testing::session_for(fresh, dek);
    fresh.on_json("GET", "/api/tasks/t1", c.task);
    fresh.on("DELETE", "/api/tasks/t1?recurrenceScope=" + c.query, testing::reply(204));
    const auto outcome = delete_task(s, dek, "t1", c.given, true);
    ASSERT_TRUE(outcome) << outcome.error().display();
    const std::string scope = c.given.value_or("ThisOccurrence");
    // The outcome repeats the scope as it was given, not in its encoded form.
    EXPECT_EQ(outcome->value(), (json{{"deleted", true}, {"id", "t1"}, {"recurrenceScope", scope}}));
    EXPECT_EQ(fresh.calls(), (std::vector<std::string>{"GET /api/tasks/t1",
                                                       "DELETE /api/tasks/t1?recurrenceScope=" + c.query}));
  }
}

TEST_F(TaskDeletionTest, ARecurringSharedTaskPreviewsWithANullTitle) {
  service.on_json(
      "GET", "/api/tasks/t1",
      task_json("t1", "p1",
                {{"encryptedContent", testing::sealed_title_v3("x", testing::key_of(0x44), "task:t1", 1)},
                 {"resourceId", "r1"},
                 {"resourceKind", "Task"},
                 {"recurrenceSeriesId", "s1"}}));
  const auto outcome = delete_task(session, dek, "t1", "EntireSeries", false);
  ASSERT_TRUE(outcome);
  // Follows from the series id alone, so it is known even though the title, sealed under another
  // key, is null.
  EXPECT_EQ(outcome->value().at("recurring"), true);
  EXPECT_EQ(outcome->value().at("recurrenceScope"), "EntireSeries");
  EXPECT_EQ(outcome->value().at("title"), nullptr);
}

TEST_F(TaskDeletionTest, AnUnknownTaskFailsBeforeTheDelete) {
  // The DELETE is ready to succeed, so the call list below proves that the failed load kept it
  // from being sent.
  service.on("DELETE", "/api/tasks/gone?recurrenceScope=ThisOccurrence", testing::reply(204));
  const auto outcome = delete_task(session, dek, "gone", std::nullopt, true);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_api_status(404));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/gone"});
}

}  // namespace
}  // namespace korvella::core::tasks
