/*
 * Shares a whole project with one member and checks the writes, their order, and what the member
 * can open afterwards. The share gives the project and its tasks keys of their own, seals names
 * and tasks again under them, wraps the task keys under the project key, and makes the grant last.
 * Because the grant comes last, a run that stops earlier gives the member nothing and can be
 * repeated. The refusal tests expect an empty write list, since whatever can be found unreadable
 * has to be found before the first write.
 */
#include "core/sharing/share_project.hpp"

#include <gtest/gtest.h>

#include "core/sharing/key_doors.hpp"
#include "crypto/wrapped_key.hpp"
#include "grant_fixture.hpp"
#include "support/project_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

constexpr std::string_view k_project_tasks = "/api/tasks/?include=all&limit=200&paginationOrder=id";

// Project p1 with top-level tasks t1 and t2 (and t3 in another project), all
// private so far.
struct ShareProject : GrantTest {
  // Kept as a member so that a test can change one field and register the project list again.
  nlohmann::json project;

  void SetUp() override {
    // The test framework calls only the most derived SetUp, so the base one must be called by
    // hand, before the replies it registers are added to or replaced here.
    GrantTest::SetUp();
    // The name is sealed under the owner's data key, the private form that the share has to open
    // and seal again under the project key.
    project = project_json("p1", {{"encryptedContent", sealed_v2(R"({"name":"Launch"})", me.dek, "project:p1")}});
    service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
    nlohmann::json tasks = nlohmann::json::array();
    // The listing covers all projects, so t3 of p2 is in it too. The share has to leave it out,
    // which the item counts of two in the first test confirm.
    for (const auto& [id, in] : {std::pair{"t1", "p1"}, {"t2", "p1"}, {"t3", "p2"}}) {
      tasks.push_back(task_json(id, in, {{"encryptedContent", sealed_task_title("T", me.dek, "task:" + std::string(id))}}));
      service.on_json("GET", "/api/tasks/" + std::string(id), tasks.back());
      service.on_json("GET", "/api/tasks/" + std::string(id) + "/comments",
                      {{"comments", nlohmann::json::array()}});
    }
    service.on("GET", std::string(k_project_tasks),
               reply(200, tasks.dump(), {{"x-korvella-pagination-contract", "task-id-v1"}}));
    // Every list is empty: neither the project nor its tasks have a key yet, so the share has to
    // make them.
    service.on_json("POST", "/api/sharing/resources/read-materials",
                    {{"ownerKeyrings", nlohmann::json::array()},
                     {"memberKeyrings", nlohmann::json::array()},
                     {"legacyGrants", nlohmann::json::array()},
                     {"wrapsByParent", nlohmann::json::array()}});
    for (const auto* path : {"/api/sharing/projects/p1/key", "/api/sharing/tasks/t1/key", "/api/sharing/tasks/t2/key",
                             "/api/sharing/resources/p1/wraps"})
      service.on("PUT", path, reply(204));
    service.on_json("POST", "/api/tasks/rekey-batch", {{"results", nlohmann::json::array()}});
    service.on("POST", "/api/projects/p1/rekey", reply(204));
    service.on_json("POST", "/api/sharing/projects/p1/grants", created_grant("g1", "p1", "project"));
  }
};

TEST_F(ShareProject, AFirstShareWrapsEveryTaskKeyUnderTheNewProjectKeyWithOneReadOfTheTaskKeys) {
  const auto outcome = share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The names follow the project key at once: between the two the owner's
  // project would have no name it can read.
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"PUT /api/sharing/projects/p1/key", "POST /api/projects/p1/rekey",
                                      "PUT /api/sharing/tasks/t1/key", "PUT /api/sharing/tasks/t2/key",
                                      "POST /api/tasks/rekey-batch", "PUT /api/sharing/resources/p1/wraps",
                                      "POST /api/sharing/projects/p1/grants"}));
  // The key state of the project and its tasks is read in one batch; the zero for t1 below rules
  // out a separate lookup for each task.
  EXPECT_EQ(service.count_of("POST", "/api/sharing/resources/read-materials"), 1u);
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 1u);
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resource-keys/t1?kind=Task"), 0u);

  // The keys are made during the share, so the test cannot know them beforehand. It recovers them
  // from the posted owner copies with the owner's data key and uses them for the checks that
  // follow.
  const auto project_key = open_owner_key(
      service.body_of("PUT", "/api/sharing/projects/p1/key").at("wrappedRkDek").get<std::string>(), me.dek);
  const auto task_key = open_owner_key(
      service.body_of("PUT", "/api/sharing/tasks/t2/key").at("wrappedRkDek").get<std::string>(), me.dek);
  ASSERT_TRUE(project_key && task_key);
  const auto items = service.body_of("POST", "/api/tasks/rekey-batch").at("items");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].at("resourceId"), "t2");
  EXPECT_TRUE(opened(items[1].at("encryptedContent"), *task_key, "task:t2"));
  const auto wraps = service.body_of("PUT", "/api/sharing/resources/p1/wraps").at("items");
  ASSERT_EQ(wraps.size(), 2u);
  EXPECT_EQ(wraps[1].at("childResourceId"), "t2");
  EXPECT_EQ(wraps[1].at("parentKeyEpoch"), 0);
  EXPECT_EQ(wraps[1].at("childKeyEpoch"), 0);
  // The wrap is bound to the child id, the parent id and both epochs, here t2, p1, 0 and 0.
  // Unwrapping has to name the same four values, so a wrap cannot be used for another task or
  // epoch.
  const auto unwrapped =
      crypto::unwrap_key(wraps[1].at("wrappedChildKey").get<std::string>(), *project_key, "t2", "p1", 0, 0);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(*unwrapped, *task_key);
  EXPECT_TRUE(opened(service.body_of("POST", "/api/projects/p1/rekey").at("encryptedContent"), *project_key,
                     "project:p1"));

  const auto grant = service.body_of("POST", "/api/sharing/projects/p1/grants");
  // The grant seals the project key alone. The member gets from there to each task key through the
  // wraps checked above.
  EXPECT_EQ(opened_by(mark, grant.at("sealedRk")), key_text(*project_key));
  // The project name travels in the grant as a label sealed to the member.
  EXPECT_EQ(opened_by(mark, grant.at("sealedLabel")), R"({"v":1,"label":"Launch"})");
  EXPECT_EQ(outcome->value().at("taskWraps"), 2);
}

// A failure after the first write says what state the project is in; a run
// again whose grant was already made (its answer was lost) keeps that grant.
TEST_F(ShareProject, AShareStoppedPartWaySaysSoAndTheSameShareFinishesItWithoutASecondGrant) {
  // The wraps are the sixth of the seven writes. Keys and sealed contents are already stored when
  // this fails, so the error has to report a half-shared project and not a plain failure.
  service.on("PUT", "/api/sharing/resources/p1/wraps", reply(500, R"({"error":"down"})"));
  auto outcome = share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error().display(),
      R"(refused: project p1 is half shared (api error 500: {"error":"down"}); run the same share again to )"
      "finish it");
  EXPECT_EQ(service.count_of("POST", "/api/sharing/projects/p1/grants"), 0u);

  service.on("PUT", "/api/sharing/resources/p1/wraps", reply(204));
  // Listing the grant now stands for a grant that was made although its answer was lost. The
  // repeated share must find it, return its id g1 and post no second one.
  service.on_json("GET", "/api/sharing/grants", {{"grants", {created_grant("g1", "p1", "project")}}});
  outcome = share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("id"), "g1");
  EXPECT_EQ(service.count_of("POST", "/api/sharing/projects/p1/grants"), 0u);
  // The existing grant is reused only for the same role. Asking for editor where viewer was
  // granted is refused, and the message names the command that changes a role.
  outcome = share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::editor);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error().display(),
      "refused: this project is already shared with that member as viewer (grant g1); change the role with "
      "`korvella share role g1 editor`");
}

TEST_F(ShareProject, ANameThisDeviceCannotReadIsRefusedBeforeAnyWrite) {
  // The name is sealed under a key other than the owner's data key, so it cannot be opened and no
  // label can be made for the member.
  project["encryptedContent"] = sealed_v2(R"({"name":"Launch"})", key_of(0x99), "project:p1");
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
  auto outcome = share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().display().find("could not prepare the shared project name"), std::string::npos);
  // A project absent from the list is refused too; the empty write list below covers both
  // attempts.
  outcome = share_project(session, "p9", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  EXPECT_EQ(outcome.error().display(), "refused: no project p9 you can share");
  EXPECT_TRUE(writes().empty());
}

// A file of a task whose name opens under the data key but whose bytes do not
// stops the whole project's share before its first write.
TEST_F(ShareProject, AFileOfATaskThatDoesNotOpenStopsTheShareBeforeAnyWrite) {
  // The attachment's name is sealed properly under the data key, so a check of names alone would
  // let this file pass. It is the content that has to be read and opened.
  auto name = records::seal_content(records::AttachmentContent{SecretString("plan.pdf"), std::nullopt},
                                    me.dek, "attachment:a1");
  ASSERT_TRUE(name);
  auto t2 = task_json("t2", "p1", {{"encryptedContent", sealed_task_title("T", me.dek, "task:t2")}});
  t2["attachments"] = {{{"id", "a1"}, {"encryptedContent", *name}, {"createdAt", "2026-05-01T00:00:00Z"}}};
  service.on_json("GET", "/api/tasks/t2", t2);
  // The 409 yields no download address, and the content route answers 200 with bytes that are not
  // a sealed blob. The failure therefore lies in opening the file, not in fetching it.
  service.on("GET", "/api/tasks/t2/attachments/a1/download-url", reply(409));
  service.on("GET", "/api/tasks/t2/attachments/a1/content", reply(200, "not a sealed blob"));
  const auto outcome =
      share_project(session, "p1", ShareTarget::email("mark@korvella.example"), ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error().display(),
      "refused: attachment a1 of task t2 does not open; remove it (`korvella task attach rm t2 a1`) or run "
      "the share again");
  // Though the fault is in t2, nothing has been written for t1 or the project either: the files
  // are checked before the first key is stored.
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace korvella::core::sharing
