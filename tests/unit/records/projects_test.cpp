/*
 * Checks how projects, their workflow states and sections, and the documents that replace or list
 * them are read from JSON. Most tests read one full document and compare its fields, then run
 * tables of Case whose second string is the exact outcome, with "ok" for success. The tables mark
 * out three kinds of field: required ones, ones that default when absent but reject null, and
 * nullable ones that become nullopt. They also show that text such as a behavior is not matched
 * against known values here, so a successful read does not mean the value is meaningful.
 */
#include "records/projects.hpp"

#include <gtest/gtest.h>

#include "records/read_outcome.hpp"
#include "records/sections.hpp"
#include "records/workflow.hpp"

namespace korvella::records {
namespace {

using testing::Case;
using testing::expect_outcomes;
using testing::outcome;
using testing::read_ok;

// Object and array forms are mixed inside the same lists, so the reader must choose the form per
// element. The short array ["s2"] leaves out its encrypted content, which then reads as nullopt.
// The archivedAt key has no matching field and must be skipped without failing the read.
constexpr const char* k_project = R"({
  "id": "9f3e2a4c-1b7d-4e0a-8c55-3f2d1e0b9a77",
  "name": null,
  "encryptedContent": "AwFwcm9q",
  "resourceId": "r-77",
  "orgId": "org-1",
  "workflowEnabled": true,
  "sortOrder": 3,
  "taskKeysEnabled": true,
  "encryptedTaskKeyPrefix": "AwFXSQ==",
  "sections": [{"id": "s1", "encryptedContent": "AwFzMQ=="}, ["s2"]],
  "workflowStates": [
    {"id": "w1", "encryptedContent": "AwF3MQ==", "behavior": "Ready", "color": "sky", "sortOrder": 0,
     "isDefault": true},
    ["w2", null, "Active", null, 1, false]
  ],
  "archivedAt": "2026-01-01T00:00:00Z"
})";

TEST(ProjectRecords, ReadsAWholeProject) {
  Project p = read_ok<Project>(k_project);
  EXPECT_EQ(p.id, "9f3e2a4c-1b7d-4e0a-8c55-3f2d1e0b9a77");
  EXPECT_EQ(p.name, std::nullopt);
  EXPECT_EQ(p.encrypted_content, "AwFwcm9q");
  EXPECT_EQ(p.resource_id, "r-77");
  EXPECT_EQ(p.org_id, "org-1");
  EXPECT_TRUE(p.workflow_enabled);
  EXPECT_EQ(p.sort_order, 3);
  EXPECT_TRUE(p.task_keys_enabled);
  EXPECT_EQ(p.encrypted_task_key_prefix, "AwFXSQ==");
  ASSERT_EQ(p.sections.size(), 2U);
  EXPECT_EQ(p.sections[0].encrypted_content, "AwFzMQ==");
  EXPECT_EQ(p.sections[1].id, "s2");
  EXPECT_EQ(p.sections[1].encrypted_content, std::nullopt);
  ASSERT_EQ(p.workflow_states.size(), 2U);
  const ProjectWorkflowState& w = p.workflow_states[0];
  EXPECT_EQ(w.id, "w1");
  EXPECT_EQ(w.encrypted_content, "AwF3MQ==");
  EXPECT_EQ(w.behavior, "Ready");
  EXPECT_EQ(w.color, "sky");
  EXPECT_EQ(w.sort_order, 0);
  EXPECT_TRUE(w.is_default);
  EXPECT_EQ(p.workflow_states[1].behavior, "Active");
  EXPECT_EQ(p.workflow_states[1].color, std::nullopt);
  EXPECT_EQ(p.workflow_states[1].sort_order, 1);
}

TEST(ProjectRecords, OnlyTheIdIsRequired) {
  // An object with just an id and a one-element array must give the same project, so both forms
  // have to apply the same defaults to the ten fields left out.
  for (const char* doc : {R"({"id":"p"})", R"(["p"])"}) {
    Project p = read_ok<Project>(doc);
    EXPECT_EQ(p.id, "p");
    EXPECT_EQ(p.name, std::nullopt);
    EXPECT_EQ(p.encrypted_content, std::nullopt);
    EXPECT_EQ(p.resource_id, std::nullopt);
    EXPECT_EQ(p.org_id, std::nullopt);
    EXPECT_FALSE(p.workflow_enabled);
    EXPECT_EQ(p.sort_order, 0);
    EXPECT_FALSE(p.task_keys_enabled);
    EXPECT_EQ(p.encrypted_task_key_prefix, std::nullopt);
    EXPECT_TRUE(p.sections.empty());
    EXPECT_TRUE(p.workflow_states.empty());
  }
  // Absent and null are different things. A missing sections, workflowEnabled or sortOrder takes
  // its default, but an explicit null is a type error, while a nullable field such as name accepts
  // it. For sortOrder, 1e2 is refused although it equals 100, because the exponent makes it a
  // floating point number, which the message prints as 100.0.
  const Case cases[] = {
      {R"([])", "invalid length 0, expected struct Project with 11 elements"},
      {R"({"id":"p","name":null})", "ok"},
      {R"({"id":"p","sections":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"p","workflowEnabled":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"p","sortOrder":null})", "invalid type: null, expected i32"},
      {R"({"id":"p","sortOrder":2147483647})", "ok"},
      {R"({"id":"p","sortOrder":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":"p","sortOrder":1e2})", "invalid type: floating point `100.0`, expected i32"},
      {R"({"id":"p","futureField":{"a":[1]}})", "ok"},
      // One bad section or state fails the whole project.
      {R"({"id":"p","sections":[{"id":"s"},{"encryptedContent":"x"}]})", "missing field `id`"},
      {R"({"id":"p","workflowStates":[{"id":"w","behavior":"Ready","sortOrder":0}]})",
       "missing field `isDefault`"},
  };
  expect_outcomes<Project>(cases);
  // The error climbs out of two lists: the empty section in project b fails that project, and with
  // it the whole vector, although project a is good.
  EXPECT_EQ(outcome<std::vector<Project>>(R"([{"id":"a"},{"id":"b","sections":[{}]}])"), "missing field `id`");
}

TEST(ProjectRecords, WorkflowStatesAndWorkflows) {
  // The length in an array error is the index of the first required element that is missing, not
  // the number of elements given. For ["w"], the absent encryptedContent at index 1 is filled with
  // its default, so the read fails at index 2, behavior, and reports 2. Five elements stop at
  // index 5, isDefault, which has no default.
  const Case states[] = {
      {R"({"id":"w","behavior":"","sortOrder":0,"isDefault":false})", "ok"},
      {R"({"id":"w","behavior":"Bogus","sortOrder":0,"isDefault":false})", "ok"},
      {R"({"id":"w","sortOrder":0,"isDefault":false})", "missing field `behavior`"},
      {R"(["w"])", "invalid length 2, expected struct ProjectWorkflowState with 6 elements"},
      {R"(["w",null,"Ready",null,0])", "invalid length 5, expected struct ProjectWorkflowState with 6 elements"},
  };
  expect_outcomes<ProjectWorkflowState>(states);

  ProjectWorkflow workflow = read_ok<ProjectWorkflow>(
      R"({"projectId":"p","enabled":true,"states":[["w",null,"Waiting","amber",2,false]]})");
  EXPECT_EQ(workflow.project_id, "p");
  EXPECT_TRUE(workflow.enabled);
  ASSERT_EQ(workflow.states.size(), 1U);
  EXPECT_EQ(workflow.states[0].color, "amber");
  // The states list may be left out in both forms, so ["p",false] is complete with two of three
  // elements. The enabled flag has no default, unlike workflowEnabled in a project, so leaving it
  // out is an error.
  const Case workflows[] = {
      {R"({"projectId":"p","enabled":false})", "ok"},
      {R"(["p",false])", "ok"},
      {R"({"projectId":"p"})", "missing field `enabled`"},
      {R"(["p"])", "invalid length 1, expected struct ProjectWorkflow with 3 elements"},
  };
  expect_outcomes<ProjectWorkflow>(workflows);
}

TEST(ProjectRecords, WorkflowSetDocument) {
  // The second state carries two keys that this record does not know, sortOrder and is_default.
  // They are skipped, so is_default set to false does not override isDefault set to true. The
  // third state ends after behavior, and its color and default flag fall back to nullopt and
  // false.
  WorkflowSetDocument doc = read_ok<WorkflowSetDocument>(R"({
    "enabled": true,
    "states": [
      {"id": "0b6d5f3e-2c1a-4e9b-8d7f-6a5b4c3d2e1f", "label": "Doing", "behavior": "Active",
       "color": "green", "isDefault": false},
      {"label": "Inbox", "behavior": "NotReady", "isDefault": true, "sortOrder": 9, "is_default": false},
      ["id-3", "Blocked", "Waiting"]
    ]
  })");
  EXPECT_TRUE(doc.enabled);
  ASSERT_EQ(doc.states.size(), 3U);
  EXPECT_EQ(doc.states[0].id, "0b6d5f3e-2c1a-4e9b-8d7f-6a5b4c3d2e1f");
  EXPECT_EQ(doc.states[0].label, "Doing");
  EXPECT_EQ(doc.states[0].behavior, "Active");
  EXPECT_EQ(doc.states[0].color, "green");
  EXPECT_FALSE(doc.states[0].is_default);
  EXPECT_EQ(doc.states[1].id, std::nullopt);  // a new state
  EXPECT_EQ(doc.states[1].color, std::nullopt);
  EXPECT_TRUE(doc.states[1].is_default);
  EXPECT_EQ(doc.states[2].id, "id-3");
  EXPECT_EQ(doc.states[2].color, std::nullopt);
  EXPECT_FALSE(doc.states[2].is_default);

  // The array order is id, label, behavior, color, isDefault, so the lone "a" is the id and not
  // the label. A label and a behavior are required, yet an empty label and an unlisted behavior
  // both pass. Booleans must be real JSON booleans: the string "true" is refused.
  const Case states[] = {
      {R"({"label":"","behavior":"Bogus"})", "ok"},
      {R"({"label":"a","behavior":"b","color":null})", "ok"},
      {R"({"label":"a","behavior":"b","isDefault":null})", "invalid type: null, expected a boolean"},
      {R"({"label":"a","behavior":"b","isDefault":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"behavior":"b"})", "missing field `label`"},
      {R"({"label":"a"})", "missing field `behavior`"},
      {R"({"label":1,"behavior":"b"})", "invalid type: integer `1`, expected a string"},
      // The missing id takes its default first, so an empty array fails at 1.
      {R"([])", "invalid length 1, expected struct WorkflowSetState with 5 elements"},
      {R"(["a"])", "invalid length 1, expected struct WorkflowSetState with 5 elements"},
      {R"(["a","b"])", "invalid length 2, expected struct WorkflowSetState with 5 elements"},
      {R"(["a","b","c"])", "ok"},
      {R"(["a","b","c",null,false,1])", "trailing characters"},
  };
  expect_outcomes<WorkflowSetState>(states);

  // The last case shows that the reader checks the input to its end: a complete object followed by
  // more text is still an error.
  const Case docs[] = {
      {R"({"enabled":false})", "ok"},
      {R"([true])", "ok"},
      {R"({"states":[]})", "missing field `enabled`"},
      {R"([])", "invalid length 0, expected struct WorkflowSetDocument with 2 elements"},
      {R"({"enabled":true,"states":null})", "invalid type: null, expected a sequence"},
      {R"({"enabled":true,"states":[{"label":"a","behavior":"b"},{"label":"c"}]})", "missing field `behavior`"},
      {R"({"enabled":true} x)", "trailing characters"},
  };
  expect_outcomes<WorkflowSetDocument>(docs);
}

TEST(ProjectRecords, SectionCatalogue) {
  ProjectSectionsState state = read_ok<ProjectSectionsState>(
      R"({"projectId":"p","sections":[{"id":"s1","encryptedContent":"AwE="},["s2",null]],)"
      R"("catalogHash":"sha256:ab12","currentKeyEpoch":4})");
  EXPECT_EQ(state.project_id, "p");
  ASSERT_EQ(state.sections.size(), 2U);
  EXPECT_EQ(state.sections[1].id, "s2");
  EXPECT_EQ(state.catalog_hash, "sha256:ab12");
  EXPECT_EQ(state.current_key_epoch, 4);
  // The key epoch may be absent, null or negative. Its limit is the i32 range, so 300 passes and
  // 4294967296, which is 2 to the power 32, is refused instead of wrapping to 0.
  const Case states[] = {
      {R"({"projectId":"p","sections":[],"catalogHash":"h"})", "ok"},
      {R"({"projectId":"p","sections":[],"catalogHash":"h","currentKeyEpoch":null})", "ok"},
      {R"({"projectId":"p","sections":[],"catalogHash":"h","currentKeyEpoch":300})", "ok"},
      {R"({"projectId":"p","sections":[],"catalogHash":"h","currentKeyEpoch":-1})", "ok"},
      {R"({"projectId":"p","sections":[],"catalogHash":"h","currentKeyEpoch":4294967296})",
       "invalid value: integer `4294967296`, expected i32"},
      {R"({"projectId":"p","sections":[]})", "missing field `catalogHash`"},
      // Unlike a project's list, the catalogue's list has no default.
      {R"({"projectId":"p","catalogHash":"h"})", "missing field `sections`"},
      {R"(["p",[],"h"])", "ok"},
      {R"(["p"])", "invalid length 1, expected struct ProjectSectionsState with 4 elements"},
  };
  expect_outcomes<ProjectSectionsState>(states);

  // The second removed section leaves out moveToSectionId, which must read as nullopt and not as
  // an empty string, so callers can tell no target section from a named one.
  ReplaceProjectSectionsResponse replaced = read_ok<ReplaceProjectSectionsResponse>(
      R"({"projectId":"p","sections":[{"id":"s1"}],"reassignedTaskCount":5,"removedSections":[)"
      R"({"sectionId":"s2","moveToSectionId":"s1","taskCount":3},{"sectionId":"s3","taskCount":2}]})");
  EXPECT_EQ(replaced.reassigned_task_count, 5);
  ASSERT_EQ(replaced.removed_sections.size(), 2U);
  EXPECT_EQ(replaced.removed_sections[0].move_to_section_id, "s1");
  EXPECT_EQ(replaced.removed_sections[0].task_count, 3);
  EXPECT_EQ(replaced.removed_sections[1].move_to_section_id, std::nullopt);  // the general bucket
  // An empty removedSections list is fine but a missing one is not, so a server with nothing to
  // report must still send [].
  const Case responses[] = {
      {R"({"projectId":"p","sections":[],"reassignedTaskCount":0,"removedSections":[]})", "ok"},
      {R"({"projectId":"p","sections":[],"reassignedTaskCount":0})", "missing field `removedSections`"},
      {R"({"projectId":"p","sections":[],"reassignedTaskCount":0,"removedSections":[{"sectionId":"s"}]})",
       "missing field `taskCount`"},
      {R"(["p",[],0])", "invalid length 3, expected struct ReplaceProjectSectionsResponse with 4 elements"},
  };
  expect_outcomes<ReplaceProjectSectionsResponse>(responses);
  // With ["s"], the absent move target at index 1 defaults to nullopt, and the read stops at index
  // 2, the required taskCount.
  const Case removed[] = {
      {R"(["s",null,1])", "ok"},
      {R"(["s"])", "invalid length 2, expected struct RemovedProjectSectionResult with 3 elements"},
  };
  expect_outcomes<RemovedProjectSectionResult>(removed);
}

TEST(ProjectRecords, KeyLookup) {
  // Indexes run from 0 to 10 and 11 means unknown. The match is case-sensitive, so WorkflowStates
  // is not workflowStates.
  EXPECT_EQ(project_field_from_key("id"), 0U);
  EXPECT_EQ(project_field_from_key("workflowStates"), 10U);
  EXPECT_EQ(project_field_from_key("WorkflowStates"), 11U);
}

}  // namespace
}  // namespace korvella::records
