/*
 * Tests the six operations that change a task's state with a single POST. They share one
 * signature, so a table of rows runs them all through the same three checks: preview, write and
 * refusal by the service. Separate tests cover a task that cannot be loaded, titles that do not
 * open, and the loading step the operations build on. The fake service answers 404 for a task no
 * test registered.
 */
#include "core/tasks/state_actions.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::sealed_title;
using testing::task_json;

using StateOperation = Result<OpOutcome> (*)(session::Session&, ByteView, std::string_view, bool);

// One operation with what is expected of it. The name serves as the test's suffix and as the
// action in the preview, while verb is the last part of the POST path.
struct ActionRow {
  const char* name;
  StateOperation operation;
  std::string verb;
  // True for complete and reopen, which GET the task before the POST; the other four send the POST
  // straight away.
  bool loads_when_writing;
  json preview;  // the whole expected preview of the task below
};

// A recurring, completed, paused occurrence whose title is sealed under its
// series binding: the preview has to try the second binding to show it.
json recurring_task(const SecretBytes& dek) {
  return task_json("t1", "p1",
                   {{"encryptedContent", sealed_title("Water plants", dek, "series:s1")},
                    {"recurrenceSeriesId", "s1"},
                    {"isCompleted", true},
                    {"recurrenceFrequency", "Weekly"},
                    {"recurrencePaused", true}});
}

const std::vector<ActionRow>& action_rows() {
  // Static, so the returned reference stays valid and the rows are built once. The previews follow
  // from recurring_task: it has no due date, hence the null dueAt for skip, and no cancel date,
  // hence currentlyCanceled false.
  static const std::vector<ActionRow> rows = {
      {"complete_task",
       complete_task,
       "complete",
       true,
       {{"currentlyCompleted", true}, {"id", "t1"}, {"title", "Water plants"}}},
      {"reopen_task",
       reopen_task,
       "reopen",
       true,
       {{"currentlyCompleted", true}, {"id", "t1"}, {"title", "Water plants"}}},
      {"cancel_task",
       cancel_task,
       "cancel",
       false,
       {{"currentlyCanceled", false}, {"currentlyCompleted", true}, {"id", "t1"}, {"title", "Water plants"}}},
      {"skip_task",
       skip_task,
       "skip",
       false,
       {{"dueAt", nullptr},
        {"id", "t1"},
        {"recurrenceFrequency", "Weekly"},
        {"recurrencePaused", true},
        {"title", "Water plants"}}},
      {"pause_task",
       pause_task,
       "pause",
       false,
       {{"currentlyPaused", true},
        {"id", "t1"},
        {"recurrenceFrequency", "Weekly"},
        {"title", "Water plants"}}},
      {"resume_task",
       resume_task,
       "resume",
       false,
       {{"currentlyPaused", true},
        {"id", "t1"},
        {"recurrenceFrequency", "Weekly"},
        {"title", "Water plants"}}},
  };
  return rows;
}

class StateActionTest : public testing::TaskOpsTest, public ::testing::WithParamInterface<ActionRow> {};
class StateActionsTest : public testing::TaskOpsTest {};

TEST_P(StateActionTest, PreviewLoadsTheTaskAndSendsNoWrite) {
  const ActionRow& row = GetParam();
  service.on_json("GET", "/api/tasks/t1", recurring_task(dek));
  const auto outcome = row.operation(session, dek, "t1", false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), std::string("DryRun ") + row.name);
  EXPECT_EQ(outcome->value(), row.preview);
  // Comparing the whole call list shows that the GET was the one request sent.
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/t1"});
}

TEST_P(StateActionTest, WritingSendsOnePostWithoutBodyAndShowsTheAnswer) {
  const ActionRow& row = GetParam();
  service.on_json("GET", "/api/tasks/t1", recurring_task(dek));
  // The answer's title differs from the loaded "Water plants", so seeing "After" proves that the
  // outcome shows the POST's answer and not the task read earlier.
  service.on_json("POST", "/api/tasks/t1/" + row.verb,
                  task_json("t1", "p1", {{"encryptedContent", sealed_title("After", dek, "task:t1")}}));
  const auto outcome = row.operation(session, dek, "t1", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "Applied");
  EXPECT_EQ(outcome->value().at("id"), "t1");
  EXPECT_EQ(outcome->value().at("title"), "After");

  std::vector<std::string> expected;
  if (row.loads_when_writing) expected.push_back("GET /api/tasks/t1");
  expected.push_back("POST /api/tasks/t1/" + row.verb);
  EXPECT_EQ(service.calls(), expected);
  const auto requests = service.requests();
  EXPECT_TRUE(requests.back().body.empty());
}

TEST_P(StateActionTest, AServiceRefusalComesBackUnchanged) {
  const ActionRow& row = GetParam();
  // Needed by complete and reopen, which would otherwise stop with a 404 before reaching the POST
  // that refuses.
  service.on_json("GET", "/api/tasks/t1", recurring_task(dek));
  service.on("POST", "/api/tasks/t1/" + row.verb, testing::reply(403, R"({"error":"owner only"})"));
  const auto outcome = row.operation(session, dek, "t1", true);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_api_status(403)) << outcome.error().display();
}

// Names each case after its row. The test library requires these names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, StateActionTest, ::testing::ValuesIn(action_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateActionsTest, CompleteFailsBeforeThePostWhenTheTaskCannotBeLoaded) {
  // The POST would succeed if it were sent, so the 404 can only come from the load, which has no
  // answer registered.
  service.on_json("POST", "/api/tasks/gone/complete", task_json("gone", "p1"));
  const auto outcome = complete_task(session, dek, "gone", true);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_api_status(404));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/gone"});
}

TEST_F(StateActionsTest, ActionPreviewTitleIsNullWhenTheDataKeyDoesNotOpenIt) {
  const auto shared_key = testing::key_of(0x77);
  // A task without content and one sealed under another key must both preview with a null title
  // instead of failing. The second also carries cancel and due dates, which remain readable
  // because they are not sealed.
  const std::vector<json> tasks = {
      task_json("t1", "p1"),  // no content at all
      task_json("t1", "p1",
                {{"encryptedContent", testing::sealed_title_v3("Shared", shared_key, "task:t1", 2)},
                 {"resourceId", "r1"},
                 {"resourceKind", "Task"},
                 {"canceledAt", "2026-02-01T00:00:00Z"},
                 {"dueAt", "2026-03-01T09:00:00Z"}}),
  };
  for (const json& task : tasks) {
    service.on_json("GET", "/api/tasks/t1", task);
    const auto cancel = cancel_task(session, dek, "t1", false);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->value().at("title"), nullptr);
    // The expected value comes from the task itself: false for the first, which has no canceledAt,
    // and true for the second.
    EXPECT_EQ(cancel->value().at("currentlyCanceled"), task.contains("canceledAt"));
    const auto skip = skip_task(session, dek, "t1", false);
    ASSERT_TRUE(skip);
    EXPECT_EQ(skip->value().at("dueAt"), task.value("dueAt", json(nullptr)));
  }
}

TEST_F(StateActionsTest, LoadTaskForActionProceedsWithoutARequestWhenWriting) {
  const auto proceed = load_task_for_action(session, dek, "t1", "cancel_task", nullptr, true);
  ASSERT_TRUE(proceed);
  // Success with no value inside tells the caller to go on to its write. No task has been read at
  // this point.
  EXPECT_FALSE(proceed->has_value());
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace korvella::core::tasks
