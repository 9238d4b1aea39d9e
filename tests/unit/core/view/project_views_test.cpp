/*
 * Checks how a project view is assembled from separately sealed parts: the project's content, its
 * task key prefix, its sections and its workflow states. Each part opens or fails on its own.
 * Failures of the first three are listed in markers on the project, while a workflow state carries
 * its own marker. Shared projects are sealed under a resource key, found in ViewKeys by kind and
 * resource id and then by epoch; the tests view them with and without that key ring, and with the
 * account key as a second way in.
 */
#include "core/view/project_views.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/view/view_fixtures.hpp"

namespace korvella::core::view {
namespace {

using namespace fixtures;
using nlohmann::json;
using records::ResourceKind;

// Gives null for an absent marker, so an expected array never matches by accident and a const
// lookup of a missing key is avoided.
json project_markers(const json& view, const char* marker) {
  return view.contains(marker) ? view[marker] : json();
}

// The sealed content holds the label; the other members are plain, so they remain visible when the
// label does not open.
records::ProjectWorkflowState state(std::string id, std::optional<std::string> sealed) {
  records::ProjectWorkflowState s;
  s.id = std::move(id);
  s.encrypted_content = std::move(sealed);
  s.behavior = "NotStarted";
  s.color = "gray";
  s.sort_order = 1;
  s.is_default = true;
  return s;
}

TEST(ProjectView, OwnProjectOpensEverything) {
  records::Project project;
  project.id = "p1";
  project.sort_order = 3;
  project.workflow_enabled = true;
  project.encrypted_content =
      seal(R"({"name":"Ops","color":"blue","description":"Run"})", account_key(), aad("project", "p1"));
  // The spaces around the prefix are deliberate: the view must return " OPS " as sealed, without
  // trimming. It does so even though task keys are not enabled.
  project.encrypted_task_key_prefix = seal(named(" OPS "), account_key(), aad("projecttaskkeyprefix", "p1"));
  project.sections = {
      {.id = "s1", .encrypted_content = seal(named("Backlog"), account_key(), aad("section", "s1"))},
      {.id = "s2", .encrypted_content = std::nullopt}};
  project.workflow_states = {state("w1", seal(named("Todo"), account_key(), aad("workflowstate", "w1")))};
  // The whole object is compared, so it also shows what is left out: the state's colour "gray"
  // does not appear inside a project.
  const json expected = {
      {"color", "blue"},
      {"description", "Run"},
      {"id", "p1"},
      {"name", "Ops"},
      {"resourceId", nullptr},
      {"sections", {{{"id", "s1"}, {"name", "Backlog"}}, {{"id", "s2"}, {"name", nullptr}}}},
      {"sortOrder", 3},
      {"taskKeyPrefix", " OPS "},
      {"taskKeysEnabled", false},
      {"workflowEnabled", true},
      {"workflowStates",
       {{{"behavior", "NotStarted"},
         {"id", "w1"},
         {"isDefault", true},
         {"label", "Todo"},
         {"sortOrder", 1}}}},
  };
  EXPECT_EQ(project_view_without_keys(project, account_key()), expected);
}

TEST(ProjectView, NameStates) {
  records::Project plain;
  plain.id = "p1";
  // The plain name is used when there is no sealed content.
  plain.name = "Inbox";
  const auto view = project_view_without_keys(plain, account_key());
  EXPECT_EQ(view["name"], "Inbox");
  EXPECT_TRUE(view["color"].is_null());
  EXPECT_FALSE(view.contains("__undecryptable"));

  auto unreadable = plain;
  // Once sealed content exists, the plain name no longer serves as a fallback: "Inbox" is still in
  // the record, yet the view gives null and a marker.
  unreadable.encrypted_content = seal(named("Secret"), other_key(), aad("project", "p1"));
  const auto locked = project_view_without_keys(unreadable, account_key());
  EXPECT_TRUE(locked["name"].is_null());
  EXPECT_EQ(project_markers(locked, "__undecryptable"), json({"name"}));

  auto newer = plain;
  newer.encrypted_content = with_scheme(seal(named("New"), account_key(), aad("project", "p1")), 4);
  const auto needs = project_view_without_keys(newer, account_key());
  EXPECT_TRUE(needs["name"].is_null());
  EXPECT_EQ(project_markers(needs, "__needs_newer_client"), json({"name"}));

  records::Project nameless;
  nameless.id = "p2";
  EXPECT_TRUE(project_view_without_keys(nameless, account_key())["name"].is_null());
}

TEST(ProjectView, SharedProjectWithoutKeysMarksEachPart) {
  records::Project project;
  project.id = "p1";
  project.resource_id = "r1";
  const auto& rk = filled_key(0x91);
  // The last argument is the epoch the text is sealed for. All four parts use epoch 0 and the
  // bytes 0x91, which the key ring below must supply.
  project.encrypted_content = seal_v3(named("Team"), rk, aad("project", "p1"), 0);
  project.sections = {
      {.id = "s1", .encrypted_content = seal_v3(named("Doing"), rk, aad("section", "s1"), 0)}};
  project.encrypted_task_key_prefix = seal_v3(named("TM"), rk, aad("projecttaskkeyprefix", "p1"), 0);
  project.task_keys_enabled = false;
  project.workflow_states = {state("w1", seal_v3(named("Todo"), rk, aad("workflowstate", "w1"), 0))};

  const auto locked = project_view_without_keys(project, account_key());
  // One unreadable section adds "sections" to the project's marker, without saying which one. The
  // state's label is missing from this list because its marker sits in the state itself.
  EXPECT_EQ(project_markers(locked, "__undecryptable"), json({"name", "sections", "taskKeyPrefix"}));
  EXPECT_TRUE(locked["taskKeyPrefix"].is_null());
  EXPECT_TRUE(locked["workflowStates"][0]["label"].is_null());
  EXPECT_EQ(project_markers(locked["workflowStates"][0], "__undecryptable"), json({"label"}));

  ViewKeys keys;
  // The ring holds two epochs. The texts belong to epoch 0, so they open with 0x91 although epoch
  // 1 is the newest; a view that tried just the newest key would fail here.
  keys.resource_keys[{ResourceKind::Project, "r1"}] = keyring({{0, 0x91}, {1, 0x92}});
  const auto opened = project_view(project, account_key(), keys);
  EXPECT_EQ(opened["name"], "Team");
  EXPECT_EQ(opened["sections"][0]["name"], "Doing");
  EXPECT_EQ(opened["taskKeyPrefix"], "TM");
  EXPECT_EQ(opened["workflowStates"][0]["label"], "Todo");
  EXPECT_FALSE(opened["workflowStates"][0].contains("color"));
  EXPECT_FALSE(opened.contains("__undecryptable"));

  // The standalone view given the newest key does not open a label of an older epoch.
  const auto current = view_keys_current_key(keys, ResourceKind::Project, "r1", account_key());
  // This view receives a single key, not the ring. The current key is that of epoch 1, made from
  // 0x92, and the label was sealed with 0x91.
  const auto standalone = workflow_state_view(project.workflow_states[0], current);
  EXPECT_TRUE(standalone["label"].is_null());
  EXPECT_EQ(project_markers(standalone, "__undecryptable"), json({"label"}));
}

TEST(ProjectView, AnOwnersNamesNotYetMovedUnderTheProjectKeyStillOpenUnderTheAccountKey) {
  // A share that stored the project key and stopped before it sealed the names under it.
  records::Project project;
  project.id = "p1";
  project.resource_id = "r1";
  project.encrypted_content = seal(named("Team"), account_key(), aad("project", "p1"));
  // The two sections are in different states: "s1" is still under the account key and "s2" already
  // under the project key of epoch 0. The view therefore has to choose the key for each section
  // and not once for the project.
  project.sections = {{.id = "s1", .encrypted_content = seal(named("Doing"), account_key(), aad("section", "s1"))},
                      {.id = "s2", .encrypted_content = seal_v3(named("Done"), filled_key(0x91), aad("section", "s2"), 0)}};
  project.encrypted_task_key_prefix = seal(named("TM"), account_key(), aad("projecttaskkeyprefix", "p1"));
  ViewKeys keys;
  keys.resource_keys[{ResourceKind::Project, "r1"}] = keyring({{0, 0x91}});
  const auto owner = project_view(project, account_key(), keys);
  EXPECT_EQ(owner["name"], "Team");
  // Both names open in one view, "s1" through the account key and "s2" through the ring.
  EXPECT_EQ(owner["sections"], json({{{"id", "s1"}, {"name", "Doing"}}, {{"id", "s2"}, {"name", "Done"}}}));
  EXPECT_EQ(owner["taskKeyPrefix"], "TM");
  EXPECT_FALSE(owner.contains("__undecryptable"));

  // A member's own key opens none of what the owner sealed; the member sees what the ring opens.
  const auto member = project_view(project, other_key(), keys);
  EXPECT_TRUE(member["name"].is_null());
  // The member has the same ring but another account key, so "Done" opens while "Doing" stays
  // null. One failing section is enough to put "sections" in the marker.
  EXPECT_EQ(member["sections"], json({{{"id", "s1"}, {"name", nullptr}}, {{"id", "s2"}, {"name", "Done"}}}));
  EXPECT_EQ(project_markers(member, "__undecryptable"), json({"name", "sections", "taskKeyPrefix"}));
}

TEST(ProjectView, NewerSchemeMarksEachPartUnderItsName) {
  records::Project project;
  project.id = "p1";
  // The project's content keeps a known scheme, so its name opens and "name" must be absent from
  // the marker while the other parts are refused.
  project.encrypted_content = seal(named("Ops"), account_key(), aad("project", "p1"));
  project.sections = {
      {.id = "s1",
       .encrypted_content = with_scheme(seal(named("Later"), account_key(), aad("section", "s1")), 4)}};
  project.encrypted_task_key_prefix =
      with_scheme(seal(named("OPS"), account_key(), aad("projecttaskkeyprefix", "p1")), 4);
  project.workflow_states = {
      state("w1", with_scheme(seal(named("Todo"), account_key(), aad("workflowstate", "w1")), 4))};
  const auto view = project_view_without_keys(project, account_key());
  EXPECT_EQ(view["name"], "Ops");
  EXPECT_TRUE(view["sections"][0]["name"].is_null());
  EXPECT_TRUE(view["taskKeyPrefix"].is_null());
  // The newer scheme is reported under the same part names as a failed opening, but in the other
  // marker. The right key was given in each case, so "__undecryptable" must not appear.
  EXPECT_EQ(project_markers(view, "__needs_newer_client"), json({"sections", "taskKeyPrefix"}));
  EXPECT_FALSE(view.contains("__undecryptable"));
  EXPECT_TRUE(view["workflowStates"][0]["label"].is_null());
  EXPECT_EQ(project_markers(view["workflowStates"][0], "__needs_newer_client"), json({"label"}));
}

TEST(ProjectView, WorkflowStateFailureStaysInTheStateObject) {
  records::Project project;
  project.id = "p1";
  project.encrypted_content = seal(named("Ops"), account_key(), aad("project", "p1"));
  project.workflow_states = {state("w1", seal(named("Todo"), other_key(), aad("workflowstate", "w1")))};
  const auto view = project_view_without_keys(project, account_key());
  // A label that does not open leaves the project itself unmarked. Code that looks for incomplete
  // states has to read the marker of each state.
  EXPECT_FALSE(view.contains("__undecryptable"));
  EXPECT_EQ(project_markers(view["workflowStates"][0], "__undecryptable"), json({"label"}));
}

TEST(WorkflowStateView, StandaloneShowsColourAndMarkers) {
  const auto opened = workflow_state_view(
      state("w1", seal(named("Done"), account_key(), aad("workflowstate", "w1"))), account_key());
  // Unlike the state inside a project, the standalone view includes the colour.
  const json expected = {{"behavior", "NotStarted"}, {"color", "gray"}, {"id", "w1"},
                         {"isDefault", true},        {"label", "Done"}, {"sortOrder", 1}};
  EXPECT_EQ(opened, expected);
  auto no_color = state("w2", with_scheme(seal(named("x"), account_key(), aad("workflowstate", "w2")), 4));
  // Without a colour the member stays in the object as null; it is not dropped.
  no_color.color = std::nullopt;
  const auto newer = workflow_state_view(no_color, account_key());
  EXPECT_TRUE(newer["color"].is_null());
  EXPECT_EQ(project_markers(newer, "__needs_newer_client"), json({"label"}));
}

}  // namespace
}  // namespace korvella::core::view
