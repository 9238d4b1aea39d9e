/*
 * Tests reorder_projects through its stages: checks on the id list, a preview, and the write
 * followed by a fresh listing. SetUp serves four projects in a fixed order from one GET handler,
 * which counts its calls so that tests can tell how often the projects were read and can make a
 * chosen listing fail. The handler does not apply a posted order, so the listing after a write
 * still shows the prior order.
 */
#include "core/projects/reorder_projects.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

struct ReorderProjects : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // Counts the project listings answered so far; the next one has this index.
  int listings = 0;
  int failing_listing = -1;  // which listing, from 0, answers HTTP 500

  void SetUp() override {
    serve_no_grants(service);
    // Inbox and a private project, a shared project whose name opens under its
    // key at epoch 1, and someone else's project whose name does not open.
    const auto rk = key_of(0x41);
    const nlohmann::json projects = {
        project_json("inbox", {{"name", "Inbox"}}),
        project_json("home", {{"encryptedContent", sealed_v2(R"({"name":"Home"})", me.dek, "project:home")}}),
        project_json("team", {{"resourceId", "team"},
                              {"encryptedContent", sealed_v3(R"({"name":"Team"})", rk, "project:team", 1)}}),
        project_json("theirs", {{"encryptedContent", sealed_v2(R"({"name":"x"})", key_of(0x99), "project:theirs")}}),
    };
    // Maps each epoch to the seed of its key: epoch 1 has 0x41, the same seed as rk above, so Team
    // opens.
    serve_owner_project_keys(service, me, "team", {{0, 0x40}, {1, 0x41}});
    // The counter's old value is compared, so the first listing has index 0, and -1 matches none.
    // projects is captured by value because it is a local of SetUp.
    service.on("GET", "/api/projects/", [this, projects](const ReceivedRequest&) {
      return listings++ == failing_listing ? reply(500, "listing is down") : reply(200, projects.dump());
    });
    service.on("POST", "/api/projects/reorder", reply(204));
  }

  Result<OpOutcome> reorder(std::vector<std::string> ids, bool apply) {
    return reorder_projects(session, me.dek, ids, apply);
  }
};

TEST_F(ReorderProjects, ListChecksComeInOrderAndWriteNothing) {
  struct Case {
    std::vector<std::string> ids;
    std::string error;
    // True when the refusal can only be given after the projects were listed; an empty or
    // repeating list is refused without listing them.
    bool listed;
  };
  // The second list has both a repeated id and an unknown one; the repeat is reported, since that
  // check comes before the listing.
  const Case cases[] = {
      {{}, "configuration error: project reorder needs at least one project id, in the desired order", false},
      {{"home", "nope", "home"}, "configuration error: project reorder must not repeat a project id", false},
      {{"home", "nope"}, "configuration error: project reorder lists nope, which is not a project you can see", true},
  };
  for (const auto& c : cases) {
    const int before = listings;
    const auto outcome = reorder(c.ids, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), c.error);
    EXPECT_EQ(listings - before, c.listed ? 1 : 0) << c.error;
  }
  EXPECT_EQ(service.count_of("POST", "/api/projects/reorder"), 0u);
}

TEST_F(ReorderProjects, ThePreviewShowsTheOmittedProjectsInPriorOrderWithTheirNames) {
  const auto outcome = reorder({"team", "home"}, false);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->action(), "reorder_projects");
  const nlohmann::json inbox = {{"id", "inbox"}, {"name", "Inbox"}};
  const nlohmann::json home = {{"id", "home"}, {"name", "Home"}};
  const nlohmann::json team = {{"id", "team"}, {"name", "Team"}};
  const nlohmann::json theirs = {{"id", "theirs"}, {"name", nullptr}};
  // A name that does not open shows as null, and the project still keeps its place.
  EXPECT_EQ(outcome->value().at("currentOrder"), nlohmann::json({inbox, home, team, theirs}));
  EXPECT_EQ(outcome->value().at("proposedOrder"), nlohmann::json({team, home}));
  // What is left of currentOrder once team and home are taken out, in the order it had.
  EXPECT_EQ(outcome->value().at("appendedAfterInPriorOrder"), nlohmann::json({inbox, theirs}));
  const std::string note = outcome->value().at("note");
  EXPECT_EQ(note.size(), 138u);
  EXPECT_EQ(service.count_of("POST", "/api/projects/reorder"), 0u);
}

TEST_F(ReorderProjects, TheIdsAreSentAsGivenAndTheNewListingIsReturned) {
  const auto outcome = reorder({"team", "home"}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(service.body_of("POST", "/api/projects/reorder"),
            nlohmann::json({{"orderedProjectIds", {"team", "home"}}}));
  // One listing to check the ids before the write and one to return afterwards.
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(outcome->value().at("reordered"), true);
  const auto& projects = outcome->value().at("projects");
  ASSERT_EQ(projects.size(), 4u);
  EXPECT_EQ(projects[2].at("name"), "Team");
  EXPECT_FALSE(outcome->value().contains("warning"));
}

// The order is stored once the write succeeded; a failed re-read must not
// make the caller believe it was not.
TEST_F(ReorderProjects, AFailedListingAfterTheWriteIsAppliedWithAWarning) {
  // Listing 0 serves the check of the ids and must succeed; listing 1 is the one after the write.
  failing_listing = 1;
  const auto outcome = reorder({"home"}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
  EXPECT_EQ(outcome->value().at("reordered"), true);
  EXPECT_TRUE(outcome->value().at("projects").is_null());
  EXPECT_EQ(outcome->value().at("warning"),
            "the new order was stored, but the projects could not be listed again: api error 500: listing is down");
  EXPECT_EQ(service.count_of("POST", "/api/projects/reorder"), 1u);
}

}  // namespace
}  // namespace korvella::core::projects
