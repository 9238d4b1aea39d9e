/*
 * Tests reorder_subtasks, which reads the parent task first in both modes. A preview sets the
 * parent's current subtasks beside the requested ids, and a write posts those ids and shows the
 * parent from the answer.
 */
#include "core/tasks/subtask_reorder.hpp"

#include "ops_fixture.hpp"

namespace korvella::core::tasks {
namespace {

using nlohmann::json;
using testing::sealed_title;
using testing::task_json;

class SubtaskReorderTest : public testing::TaskOpsTest {
 protected:
  // Subtask b is sealed under a key other than the data key, so its title previews as null while
  // its id, order and completion still show.
  json parent_with_subtasks() {
    return task_json("p", "proj",
                     {{"subtasks",
                       {{{"id", "a"},
                         {"encryptedContent", sealed_title("First", dek, "task:a")},
                         {"isCompleted", false},
                         {"priority", "Low"},
                         {"recurrenceFrequency", "none"},
                         {"createdAt", "2026-01-01T00:00:00Z"},
                         {"sortOrder", 0}},
                        {{"id", "b"},
                         {"encryptedContent", sealed_title("Second", testing::key_of(0x55), "task:b")},
                         {"isCompleted", true},
                         {"priority", "Low"},
                         {"recurrenceFrequency", "none"},
                         {"createdAt", "2026-01-01T00:00:00Z"},
                         {"sortOrder", 1}}}}});
  }
};

TEST_F(SubtaskReorderTest, PreviewShowsTheCurrentRowsAndTheListAsGiven) {
  service.on_json("GET", "/api/tasks/p", parent_with_subtasks());
  // Holds b twice and an id the parent does not have. Both come back in proposed, so the list is
  // neither cleaned of duplicates nor checked against the parent.
  const std::vector<std::string> ids = {"b", "a", "b", "stranger"};
  const auto outcome = reorder_subtasks(session, dek, "p", ids, false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(testing::kind_of(*outcome), "DryRun reorder_subtasks");
  EXPECT_EQ(outcome->value(),
            (json{{"current",
                   {{{"id", "a"}, {"isCompleted", false}, {"sortOrder", 0}, {"title", "First"}},
                    {{"id", "b"}, {"isCompleted", true}, {"sortOrder", 1}, {"title", nullptr}}}},
                  {"parentId", "p"},
                  {"proposed", {"b", "a", "b", "stranger"}}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/tasks/p"});
}

TEST_F(SubtaskReorderTest, WritingSendsTheIdsUnchangedAndShowsTheParent) {
  for (const std::vector<std::string>& ids :
       {std::vector<std::string>{"b", "b", "x"}, std::vector<std::string>{}}) {
    // A new service for each pass keeps the call list to that pass; with a shared one the second
    // comparison would also see the first pass's requests.
    testing::FakeService fresh;
    session::Session s = testing::session_for(fresh, dek);
    fresh.on_json("GET", "/api/tasks/p", parent_with_subtasks());
    // The parent served by the GET has no content, so the title "Parent" can only come from this
    // answer.
    fresh.on_json("POST", "/api/tasks/p/subtasks/reorder",
                  task_json("p", "proj", {{"encryptedContent", sealed_title("Parent", dek, "task:p")}}));
    const auto outcome = reorder_subtasks(s, dek, "p", ids, true);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(testing::kind_of(*outcome), "Applied");
    EXPECT_EQ(outcome->value().at("title"), "Parent");
    // For the second list this expects an empty array; the request is still sent when there are no
    // ids.
    EXPECT_EQ(fresh.body_of("POST", "/api/tasks/p/subtasks/reorder"), (json{{"orderedSubtaskIds", ids}}));
    EXPECT_EQ(fresh.calls(),
              (std::vector<std::string>{"GET /api/tasks/p", "POST /api/tasks/p/subtasks/reorder"}));
  }
}

TEST_F(SubtaskReorderTest, AParentWithoutSubtasksHasNoCurrentRows) {
  service.on_json("GET", "/api/tasks/p", task_json("p", "proj"));
  const auto outcome = reorder_subtasks(session, dek, "p", {}, false);
  ASSERT_TRUE(outcome);
  // A parent with no subtasks field yields an empty array, not null.
  EXPECT_EQ(outcome->value().at("current"), json::array());
  EXPECT_EQ(outcome->value().at("proposed"), json::array());
}

}  // namespace
}  // namespace korvella::core::tasks
