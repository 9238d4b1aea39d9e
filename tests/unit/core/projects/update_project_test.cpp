/*
 * Tests update_project and set_project_color. Both list the projects to find the one named; a
 * private project is written with a PUT, while for a shared one an update is refused and a colour
 * change goes through the rekey route. What was sealed is read back from the recorded request and
 * compared as text, so member order and untouched members count too. The fake's PUT handler does
 * not write to project, so each call starts again from the content the test set up.
 */
#include "core/projects/update_project.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

constexpr std::string_view k_content = R"({"name":"Garden","color":"sky","description":"beds and paths"})";

struct UpdateProject : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // Initialised after me, whose data key it is sealed with, so it has to stay below it.
  nlohmann::json project = project_json("p1", {{"encryptedContent", sealed_v2(k_content, me.dek, "project:p1")}});

  void SetUp() override {
    serve_no_grants(service);
    // The service answers a PUT with the project as it now stands.
    service.on("PUT", "/api/projects/p1", [this](const ReceivedRequest& r) {
      const auto body = nlohmann::json::parse(r.body);
      auto updated = project;
      // Only the content of the request is taken over; prefix members do not show in the answer.
      updated["encryptedContent"] = body.at("encryptedContent");
      return reply(200, updated.dump());
    });
  }

  Result<OpOutcome> update(const ProjectChanges& changes, bool apply = true) {
    // Registered again on each call, so that changes a test made to project are served. p0 stands
    // first, so the right project has to be found by its id.
    service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p0"), project}));
    return update_project(session, me.dek, "p1", changes, apply);
  }

  // Tests that update several times in a row rely on this being the body of the latest PUT.
  nlohmann::json sent() const { return service.body_of("PUT", "/api/projects/p1"); }
  std::optional<std::string> sent_content() const { return opened(sent().at("encryptedContent"), me.dek, "project:p1"); }
  std::size_t writes() const { return service.count_of("PUT", "/api/projects/p1"); }
};

TEST_F(UpdateProject, OnlyAPrefixKeepsTheOpenedContentAndSealsThePrefix) {
  const auto outcome = update({.task_key_prefix = SecretString(" gdn ")});
  ASSERT_TRUE(outcome) << outcome.error().display();
  // Content is sent along even when only the prefix changes: the stored document goes out sealed
  // again with the same text, colour included.
  EXPECT_EQ(sent_content(), k_content);
  EXPECT_EQ(sent().at("taskKeysEnabled"), true);
  EXPECT_EQ(opened(sent().at("encryptedTaskKeyPrefix"), me.dek, "projecttaskkeyprefix:p1"), R"({"name":"GDN"})");
  EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
  EXPECT_EQ(outcome->value().at("name"), "Garden");
  EXPECT_EQ(outcome->value().at("color"), "sky");
}

TEST_F(UpdateProject, TheThreePrefixDecisionsAndAnEmptyDescription) {
  // No prefix argument: both prefix members left out.
  ASSERT_TRUE(update({.name = SecretString(" Yard ")}));
  EXPECT_EQ(sent_content(), R"({"name":" Yard ","color":"sky","description":"beds and paths"})");
  EXPECT_FALSE(sent().contains("taskKeysEnabled"));
  EXPECT_FALSE(sent().contains("encryptedTaskKeyPrefix"));

  // A blank prefix removes it; an empty description removes the description.
  ASSERT_TRUE(update({.description = SecretString(""), .task_key_prefix = SecretString(" \t")}));
  // Garden again rather than Yard, as the earlier PUT changed nothing in the fixture. Unlike a
  // description left out, which is kept, an empty one takes the member away.
  EXPECT_EQ(sent_content(), R"({"name":"Garden","color":"sky"})");
  // False is the request to remove the prefix; leaving the member out, as above, says nothing
  // about it.
  EXPECT_EQ(sent().at("taskKeysEnabled"), false);
  EXPECT_FALSE(sent().contains("encryptedTaskKeyPrefix"));

  // A description is trimmed; the colour given replaces the stored one.
  ASSERT_TRUE(update({.description = SecretString("  raised beds "), .color = SecretString("amber")}));
  EXPECT_EQ(sent_content(), R"({"name":"Garden","color":"amber","description":"raised beds"})");
}

TEST_F(UpdateProject, ThePreviewWritesNothingAndShowsOnlyANewPrefix) {
  struct Case {
    std::optional<SecretString> prefix;
    nlohmann::json shown;
  };
  // No prefix and a blank one both show as null, so the preview does not tell keeping the prefix
  // from removing it.
  const Case cases[] = {{std::nullopt, nullptr}, {SecretString("  "), nullptr}, {SecretString("ab"), "AB"}};
  for (const auto& c : cases) {
    const auto outcome = update({.name = SecretString("Yard"), .task_key_prefix = c.prefix}, false);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->kind(), OpOutcome::Kind::DryRun);
    EXPECT_EQ(outcome->action(), "update_project");
    EXPECT_EQ(outcome->value(),
              nlohmann::json({{"id", "p1"},
                              {"current", {{"name", "Garden"}}},
                              {"proposed", {{"name", "Yard"}, {"taskKeyPrefix", c.shown}}}}));
  }
  EXPECT_EQ(writes(), 0u);
}

TEST_F(UpdateProject, AProjectWithAResourceIdIsRefusedBeforeAnythingElse) {
  // The id is enough to make the project shared, even though its content still opens under the
  // account's own key.
  project["resourceId"] = "p1";
  for (const bool apply : {false, true}) {
    const auto outcome = update({.task_key_prefix = SecretString("X")}, apply);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "refused: this project is shared: its name/description are sealed under the shared project key "
              "(RK_P), so the assistant cannot edit them without breaking members' read. Change them from the web "
              "editor (it re-seals under RK_P via the owner-only project re-key).");
  }
  // One listing for the preview and one for the apply; the refusal comes without asking for keys
  // or writing.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/projects/", "GET /api/projects/"}));
}

TEST_F(UpdateProject, AnUnknownProjectIsA404) {
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
  const auto outcome = update_project(session, me.dek, "nope", {.name = SecretString("x")}, true);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_api_status(404));
  EXPECT_EQ(outcome.error().message(), "project nope not found");
}

TEST_F(UpdateProject, WithoutSealedContentThePlaintextNameOrAnEmptyNameIsUsed) {
  project.erase("encryptedContent");
  ASSERT_TRUE(update({.color = SecretString("violet")}));
  // There is nothing to open and no plaintext name, so the new document starts from an empty name
  // and holds the colour given.
  EXPECT_EQ(sent_content(), R"({"name":"","color":"violet"})");

  project["name"] = "Old plain name";
  const auto preview = update({.color = SecretString("violet")}, false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->value().at("current").at("name"), "Old plain name");
  ASSERT_TRUE(update({.color = SecretString("violet")}));
  EXPECT_EQ(sent_content(), R"({"name":"Old plain name","color":"violet"})");
}

// Nothing of content that does not open can be kept: a name seals a fresh
// document from the changes alone, and without one the update is refused.
TEST_F(UpdateProject, ContentThatDoesNotOpenIsReplacedFromTheChangesOnlyWhenTheyNameIt) {
  const auto other_key = key_of(0x99);
  // The first is sealed under a foreign key. The second uses the right key but the label of p2, so
  // it does not open as the content of p1. The third is told apart by its own message.
  const std::pair<std::string, std::string> cases[] = {
      {sealed_v2(k_content, other_key, "project:p1"), "has content this device cannot open; give its name"},
      {sealed_v2(k_content, me.dek, "project:p2"), "has content this device cannot open; give its name"},
      {sealed_by_newer_client(), "has content written by a newer client; update korvella, or give its name"}};
  for (const auto& [content, text] : cases) {
    project["encryptedContent"] = content;
    for (const bool apply : {false, true}) {
      // A prefix and a colour alone do not suffice, for previews either.
      const auto outcome = update({.task_key_prefix = SecretString("R"), .color = SecretString("sky")}, apply);
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().kind(), CliError::Kind::Refused);
      EXPECT_EQ(outcome.error().message().find("project p1 " + text), 0u) << outcome.error().message();
    }
    EXPECT_EQ(writes(), 0u);
  }
  // project still holds the content of the last case, from a newer client. The plaintext name
  // therefore serves as the current one in the preview.
  project["name"] = "Plain";
  const auto preview = update({.name = SecretString("Renamed")}, false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->value().at("current").at("name"), "Plain");
  EXPECT_EQ(preview->value().at("proposed").at("name"), "Renamed");
  ASSERT_TRUE(update({.name = SecretString("Renamed"), .task_key_prefix = SecretString("r")}));
  EXPECT_EQ(sent_content(), R"({"name":"Renamed"})");
  EXPECT_EQ(sent().at("taskKeysEnabled"), true);
}

// Same fixture under its own suite name. update() is not used here, so each test serves the
// listing itself.
struct SetProjectColor : UpdateProject {};

TEST_F(SetProjectColor, APrivateProjectKeepsNameAndDescription) {
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
  const auto outcome = set_project_color(session, me.dek, "p1", SecretString("violet"), true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(sent_content(), R"({"name":"Garden","color":"violet","description":"beds and paths"})");
  EXPECT_FALSE(sent().contains("taskKeysEnabled"));
  EXPECT_EQ(outcome->value().at("color"), "violet");
}

TEST_F(SetProjectColor, ThePreviewSaysWhetherTheProjectIsShared) {
  // Shared by its pointer alone. No key is served, and the preview works without one, as it only
  // reads the listing.
  project["resourceId"] = "p1";
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
  const auto outcome = set_project_color(session, me.dek, "p1", SecretString("violet"), false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->action(), "set_project_color");
  EXPECT_EQ(outcome->value(),
            nlohmann::json({{"id", "p1"}, {"proposed", {{"color", "violet"}}}, {"shared", true}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"GET /api/projects/"});
}

TEST_F(SetProjectColor, ASharedProjectIsResealedUnderItsKeyAndNeverPut) {
  const auto rk = key_of(0x52);
  project["resourceId"] = "p1";
  // Sealed at epoch 2, the newest served below, whose seed 0x52 is that of rk.
  project["encryptedContent"] = sealed_v3(k_content, rk, "project:p1", 2);
  project["sections"] = {{{"id", "s1"}, {"encryptedContent", sealed_v2(R"({"name":"Beds"})", me.dek, "section:s1")}},
                         {{"id", "s2"}, {"encryptedContent", sealed_v2(R"({"name":"x"})", key_of(0x77), "section:s2")}}};
  project["encryptedTaskKeyPrefix"] = sealed_v3(R"({"name":"GDN"})", rk, "projecttaskkeyprefix:p1", 2);
  serve_owner_project_keys(service, me, "p1", {{0, 0x50}, {1, 0x51}, {2, 0x52}});
  service.on("POST", "/api/projects/p1/rekey", reply(204));
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));

  const auto outcome = set_project_color(session, me.dek, "p1", SecretString("violet"), true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The rekey route answers 204 with no project, so these values are not taken from its reply.
  EXPECT_EQ(outcome->value(), nlohmann::json({{"id", "p1"}, {"color", "violet"}, {"shared", true}, {"rekeyed", true}}));
  EXPECT_EQ(writes(), 0u);
  const auto body = service.body_of("POST", "/api/projects/p1/rekey");
  // Still epoch 2: the content is sealed again under the same key, and no new epoch is begun.
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_EQ(opened(body.at("encryptedContent"), rk, "project:p1"),
            R"({"name":"Garden","color":"violet","description":"beds and paths"})");
  // The personal section name is carried over under the project key; the one
  // that opens under neither key is left out.
  ASSERT_EQ(body.at("encryptedSections").size(), 1u);
  EXPECT_EQ(body.at("encryptedSections")[0].at("id"), "s1");
  EXPECT_EQ(opened(body.at("encryptedSections")[0].at("encryptedContent"), rk, "section:s1"), R"({"name":"Beds"})");
  // The prefix is sent again too, although only the colour changed.
  EXPECT_EQ(opened(body.at("encryptedTaskKeyPrefix"), rk, "projecttaskkeyprefix:p1"), R"({"name":"GDN"})");
}

TEST_F(SetProjectColor, ASharedProjectWithoutARecoverableKeyIsRefused) {
  project["resourceId"] = "p1";
  // SetUp serves no grants and this test no owner keys, so the project key cannot be recovered.
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project}));
  const auto outcome = set_project_color(session, me.dek, "p1", SecretString("violet"), true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "refused: could not recover the shared project key (RK_P) for p1; refusing to set its color without "
            "it (would break members' read)");
  EXPECT_EQ(service.count_of("POST", "/api/projects/p1/rekey"), 0u);
}

}  // namespace
}  // namespace korvella::core::projects
