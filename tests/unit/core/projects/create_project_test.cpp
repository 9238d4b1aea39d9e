/*
 * Runs create_project against a fake service and checks both ends: the POST body that was sent and
 * the outcome handed back. Each test builds on the fixture's account and session, calls
 * create_project, then reads the request through sent() and opens its sealed fields with the
 * account's data key and the label of the object they belong to. The POST handler must be
 * registered before the call, which SetUp does; a test that wants another answer registers its own
 * first.
 */
#include "core/projects/create_project.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

struct CreateProject : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek);

  void SetUp() override {
    // The service stores what it is sent and answers with the project.
    service.on("POST", "/api/projects/", [](const ReceivedRequest& r) {
      const auto body = nlohmann::json::parse(r.body);
      nlohmann::json project = project_json(body.at("id").get<std::string>(),
                                            {{"encryptedContent", body.at("encryptedContent")},
                                             {"taskKeysEnabled", body.at("taskKeysEnabled")}});
      // Copied only when sent: a project without a prefix has no such member, and operator[] on a
      // const object must not be used with a missing key.
      if (body.contains("encryptedTaskKeyPrefix"))
        project["encryptedTaskKeyPrefix"] = body["encryptedTaskKeyPrefix"];
      project["sections"] = body.value("encryptedSections", nlohmann::json::array());
      return reply(201, project.dump());
    });
  }

  nlohmann::json sent() const { return service.body_of("POST", "/api/projects/"); }
};

TEST_F(CreateProject, SealsTheNameAsGivenTheDescriptionTrimmedAndThePrefixUpperCased) {
  const auto outcome = create_project(
      session, me.dek,
      {SecretString("  Launch "), SecretString(" the plan\n"), {}, SecretString(" ops\t")});
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(service.calls(), std::vector<std::string>{"POST /api/projects/"});
  const auto body = sent();
  const std::string id = body.at("id");
  std::vector<std::string> keys;
  // nlohmann::json iterates object members sorted by key, so this list is alphabetical and says
  // nothing about the order on the wire. It is exact, though: with no initial sections,
  // encryptedSections must not appear.
  for (const auto& item : body.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"encryptedContent", "encryptedTaskKeyPrefix", "id", "taskKeysEnabled"}));
  EXPECT_EQ(opened(body.at("encryptedContent"), me.dek, "project:" + id),
            R"({"name":"  Launch ","description":"the plan"})");
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(2, 0));
  EXPECT_EQ(opened(body.at("encryptedTaskKeyPrefix"), me.dek, "projecttaskkeyprefix:" + id), R"({"name":"OPS"})");
  EXPECT_EQ(body.at("taskKeysEnabled"), true);
  // The raw body keeps the declared key order.
  const auto raw = service.requests().back().body;
  // Parsing loses the order, so it is looked up in the raw text. The key list above has already
  // shown that all four members are present, so neither search returns npos.
  EXPECT_LT(raw.find("\"id\""), raw.find("\"encryptedContent\""));
  EXPECT_LT(raw.find("\"taskKeysEnabled\""), raw.find("\"encryptedTaskKeyPrefix\""));

  ASSERT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
  EXPECT_EQ(outcome->value().at("id"), id);
  EXPECT_EQ(outcome->value().at("name"), "  Launch ");
  EXPECT_EQ(outcome->value().at("description"), "the plan");
  EXPECT_EQ(outcome->value().at("taskKeyPrefix"), "OPS");
}

TEST_F(CreateProject, BlankDescriptionAndPrefixAreLeftOut) {
  ASSERT_TRUE(create_project(session, me.dek, {SecretString("Home"), SecretString(" \t "), {}, SecretString("  ")}));
  const auto body = sent();
  EXPECT_EQ(opened(body.at("encryptedContent"), me.dek, "project:" + body.at("id").get<std::string>()),
            R"({"name":"Home"})");
  // The flag is still sent, as false: it follows from whether a prefix is left after trimming.
  EXPECT_EQ(body.at("taskKeysEnabled"), false);
  EXPECT_FALSE(body.contains("encryptedTaskKeyPrefix"));
  EXPECT_FALSE(body.contains("encryptedSections"));
}

TEST_F(CreateProject, InitialSectionsAreSealedInOrderEachUnderItsOwnNewId) {
  const auto outcome = create_project(
      session, me.dek, {SecretString("Work"), {}, {SecretString("To do"), SecretString(" Doing "), SecretString("Done")}, {}});
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto sections = sent().at("encryptedSections");
  ASSERT_EQ(sections.size(), 3u);
  std::set<std::string> ids;
  const std::vector<std::string> names{"To do", " Doing ", "Done"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string id = sections[i].at("id");
    ids.insert(id);
    // The middle name keeps its spaces, so section names are sealed as given here, like the
    // project name.
    EXPECT_EQ(opened(sections[i].at("encryptedContent"), me.dek, "section:" + id),
              nlohmann::json({{"name", names[i]}}).dump());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_NE(*ids.begin(), sent().at("id"));
  EXPECT_EQ(outcome->value().at("sections").size(), 3u);
}

TEST_F(CreateProject, ServiceRefusalComesBackUnchanged) {
  // Registered after SetUp's handler for the same route and so takes its place.
  service.on("POST", "/api/projects/", reply(403, "plan limit reached"));
  const auto outcome = create_project(session, me.dek, {SecretString("One more"), {}, {}, {}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "api error 403: plan limit reached");
}

}  // namespace
}  // namespace korvella::core::projects
