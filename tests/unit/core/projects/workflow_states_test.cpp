/*
 * Checks how a project's workflow states are listed, previewed and replaced against a fake HTTP
 * service. A fixture serves one project and one stored state, and answers a PUT by echoing the
 * sent set with a position number on each state. Tests change the fixture's JSON before calling,
 * which turns the private project into a shared one or puts the stored label under another key.
 * They then look both at the returned outcome and at the request the service received, because
 * encryption, key order and omitted fields show only in the latter.
 */
#include "core/projects/workflow_states.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

constexpr std::string_view k_workflow = "/api/projects/p1/workflow-states";

// Builds one state of the wanted set. A missing id stands for a state that does not exist yet, and
// a missing color stays missing rather than becoming empty text.
records::WorkflowSetState input(std::optional<std::string> id, std::string_view label, std::string behavior,
                                std::optional<std::string> color = std::nullopt, bool is_default = false) {
  return {std::move(id), SecretString(label), std::move(behavior), std::move(color), is_default};
}

// Starts as a private project, since `project` carries no `resourceId`. The handlers capture
// `this` and read `project` and `current` when a request arrives, so a test may edit either one
// after SetUp, as long as it does so before the call under test.
struct Workflow : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  nlohmann::json project = project_json("p1");
  nlohmann::json current;

  void SetUp() override {
    serve_no_grants(service);
    // The stored sort order is 5 although this is the only state, so a test can tell a value read
    // from the service from one computed from the position. The label is sealed with the binding
    // `workflowstate:w1`, which has to agree with the id for it to open.
    current = {{"projectId", "p1"},
               {"enabled", true},
               {"states",
                {{{"id", "w1"},
                  {"encryptedContent", sealed_v2(R"({"name":"Backlog"})", me.dek, "workflowstate:w1")},
                  {"behavior", "NotReady"},
                  {"color", "grey"},
                  {"sortOrder", 5},
                  {"isDefault", true}}}}};
    service.on("GET", "/api/projects/", [this](const ReceivedRequest&) {
      return reply(200, nlohmann::json::array({project}).dump());
    });
    service.on("GET", k_workflow, [this](const ReceivedRequest&) { return reply(200, current.dump()); });
    // The service stores the set and answers with it.
    service.on("PUT", k_workflow, [](const ReceivedRequest& r) {
      const auto body = nlohmann::json::parse(r.body);
      auto states = nlohmann::json::array();
      int order = 0;
      // Each state is taken by value because `body` is const and the sort order has to be added.
      // Nothing else is altered, so what the caller gets back still holds the encrypted content it
      // sent.
      for (auto state : body.at("states")) {
        state["sortOrder"] = order++;
        states.push_back(state);
      }
      return reply(200, nlohmann::json({{"projectId", "p1"}, {"enabled", body.at("enabled")}, {"states", states}}).dump());
    });
  }

  // With `apply` false the call is a preview and sends no PUT, so `sent()` is meaningful only
  // after an applied call.
  Result<OpOutcome> replace(std::vector<records::WorkflowSetState> states, bool apply, bool enabled = true) {
    return replace_project_workflow_states(session, me.dek, "p1", enabled, states, apply);
  }
  nlohmann::json sent() const { return service.body_of("PUT", k_workflow); }
};

TEST_F(Workflow, APrivateProjectSealsTrimmedLabelsUnderTheDataKey) {
  // The first state keeps its id and has blanks around its label. The second has neither id nor
  // color, which covers the path for a new state in the same request.
  const auto outcome = replace({input("w1", "  Backlog ", "NotReady", "grey", true), input(std::nullopt, "Doing", "Active")}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = sent();
  EXPECT_EQ(body.at("enabled"), true);
  ASSERT_EQ(body.at("states").size(), 2u);
  EXPECT_EQ(body.at("states")[0].at("id"), "w1");
  EXPECT_EQ(opened(body.at("states")[0].at("encryptedContent"), me.dek, "workflowstate:w1"), R"({"name":"Backlog"})");
  // Scheme 2 with epoch 0 is what a private project yields; the shared project below gives scheme
  // 3 and a real epoch instead.
  EXPECT_EQ(scheme_and_epoch(body.at("states")[0].at("encryptedContent")), std::make_pair(2, 0));
  const std::string fresh = body.at("states")[1].at("id");
  // In the text form of a UUID, index 14 is the version digit: eight digits, a hyphen, four digits
  // and a hyphen come before it. A new state therefore gets a version 7 id.
  EXPECT_EQ(fresh[14], '7');
  EXPECT_FALSE(body.at("states")[1].contains("color"));
  // Key order has to be checked on the raw text, because parsing into `nlohmann::json` sorts the
  // keys. The expected order is behavior, isDefault, color, which is not alphabetical. Each `find`
  // stops at the first state, the one that has a color.
  const auto raw = service.requests().back().body;
  EXPECT_LT(raw.find("\"isDefault\""), raw.find("\"color\""));
  EXPECT_LT(raw.find("\"behavior\""), raw.find("\"isDefault\""));
  // The result shows the label in clear and an explicit null color, although the request left the
  // color out. The sort order 1 comes from the service's answer, which numbers the states from 0.
  EXPECT_EQ(outcome->value().at("states")[1],
            nlohmann::json({{"id", fresh}, {"label", "Doing"}, {"behavior", "Active"}, {"color", nullptr},
                            {"sortOrder", 1}, {"isDefault", false}}));
}

TEST_F(Workflow, ThePreviewShowsBothSetsAndFreshIdsAreNotRemembered) {
  // The new state is put ahead of the stored one and the set is switched off, so the current and
  // proposed halves differ in order, size and flag.
  const auto first = replace({input(std::nullopt, " Ready ", "Ready", std::nullopt, true), input("w1", "Backlog", "NotReady")}, false, false);
  const auto second = replace({input(std::nullopt, "Ready", "Ready")}, false);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->action(), "replace_project_workflow_states");
  const auto& preview = first->value();
  EXPECT_EQ(preview.at("shared"), false);
  EXPECT_EQ(preview.at("current").at("enabled"), true);
  // The current half keeps the stored sort order 5, while the proposed half below is numbered 0
  // and 1 by position.
  EXPECT_EQ(preview.at("current").at("states")[0],
            nlohmann::json({{"id", "w1"}, {"label", "Backlog"}, {"behavior", "NotReady"}, {"color", "grey"},
                            {"sortOrder", 5}, {"isDefault", true}}));
  EXPECT_EQ(preview.at("proposed").at("enabled"), false);
  const auto& proposed = preview.at("proposed").at("states");
  EXPECT_EQ(proposed[0].at("label"), "Ready");
  EXPECT_TRUE(proposed[0].at("color").is_null());
  EXPECT_EQ(proposed[0].at("sortOrder"), 0);
  EXPECT_EQ(proposed[1].at("sortOrder"), 1);
  // Both previews describe a new state labelled Ready, yet each makes its own id. An id seen in a
  // preview is thus not the one a later call will use.
  EXPECT_NE(proposed[0].at("id"), second->value().at("proposed").at("states")[0].at("id"));
  EXPECT_EQ(service.count_of("PUT", k_workflow), 0u);
}

TEST_F(Workflow, ABlankLabelRefusesTheWholeCallAfterTheRead) {
  // One good state does not save the call: the second label is empty once trimmed, and the set is
  // refused as a whole, even as a preview.
  const auto outcome = replace({input("w1", "Backlog", "NotReady"), input(std::nullopt, " \t", "Ready")}, false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "configuration error: workflow state labels must be non-empty");
  // The exact call list pins the order: the project and its current states are read first, then
  // the labels are checked, and no PUT follows.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{"GET /api/projects/", "GET /api/projects/p1/workflow-states"}));
}

TEST_F(Workflow, AnEmptySetIsSentAsSuch) {
  // An empty set is valid input and must reach the service as an empty array, not be skipped or
  // left out of the body.
  ASSERT_TRUE(replace({}, true, false));
  EXPECT_EQ(sent(), nlohmann::json({{"enabled", false}, {"states", nlohmann::json::array()}}));
}

TEST_F(Workflow, ASharedProjectSealsAtItsCurrentEpochAndReadsLabelsOfOlderEpochs) {
  // A `resourceId` on the project is what makes it count as shared here.
  project["resourceId"] = "p1";
  serve_owner_project_keys(service, me, "p1", {{0, 0x40}, {1, 0x41}, {2, 0x42}});
  // The stored label is sealed at epoch 1, which is neither the oldest nor the newest of the
  // three. Reading it requires picking the key by the epoch in the content, not simply taking the
  // current one.
  current["states"][0]["encryptedContent"] = sealed_v3(R"({"name":"Backlog"})", key_of(0x41), "workflowstate:w1", 1);

  const auto preview = replace({input("w1", "Backlog", "NotReady")}, false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->value().at("shared"), true);
  EXPECT_EQ(preview->value().at("current").at("states")[0].at("label"), "Backlog");

  const auto listed = list_project_workflow_states(session, me.dek, "p1");
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(listed->at("states")[0].at("label"), "Backlog");
  EXPECT_EQ(listed->at("states")[0].at("color"), "grey");

  ASSERT_TRUE(replace({input("w1", "Backlog", "NotReady")}, true));
  const nlohmann::json sealed = sent().at("states")[0].at("encryptedContent");
  // The label was read at epoch 1 but is written at epoch 2, the newest, and opens only with that
  // epoch's key, 0x42.
  EXPECT_EQ(scheme_and_epoch(sealed), std::make_pair(3, 2));
  EXPECT_EQ(opened(sealed, key_of(0x42), "workflowstate:w1"), R"({"name":"Backlog"})");
}

TEST_F(Workflow, ASharedProjectWithoutAKeyIsRefusedEvenForAPreview) {
  project["resourceId"] = "p1";
  // The project is shared, but the service lists no key for it, so there is nothing to seal new
  // labels with.
  serve_owner_project_keys(service, me, "p1", {});
  for (const bool apply : {false, true}) {
    const auto outcome = replace({input("w1", "Backlog", "NotReady")}, apply);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "configuration error: could not recover the resource key for shared project p1; refusing to seal "
              "workflow labels under the wrong key");
  }
  // Unlike a blank label, a missing key stops the call before the current states are even read.
  EXPECT_EQ(service.count_of("GET", k_workflow), 0u);

  // The listing is no refusal: the labels show as undecryptable.
  const auto listed = list_project_workflow_states(session, me.dek, "p1");
  // The stored content is still the fixture's, sealed under the account's data key, which is
  // passed in here. The label nevertheless stays null, so a shared project's labels are not tried
  // with the data key as a fallback.
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_TRUE(listed->at("states")[0].at("label").is_null());
  EXPECT_EQ(listed->at("states")[0].at("__undecryptable"), nlohmann::json({"label"}));
}

}  // namespace
}  // namespace korvella::core::projects
