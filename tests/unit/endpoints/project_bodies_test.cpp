/*
 * Pins the exact JSON text of the project, section, workflow and label request bodies. Each case
 * pairs a lambda that builds one request with the text expected for it, and expect_bodies takes
 * them as one list. Absent values are the main point, because the same kind of member may be
 * dropped in one request and sent as null in another.
 */
#include "endpoints/project_bodies.hpp"

#include <gtest/gtest.h>

#include "support/body_cases.hpp"

namespace korvella::endpoints {
namespace {

using testing::expect_bodies;

TEST(ProjectBodies, KeysInOrderWithTheirAbsenceRules) {
  expect_bodies({
      {"create without sections or prefix",
       [] {
         // The absent sections and prefix leave no keys, but a false flag is written.
         return json_body_create_project_request({"p", "c", std::nullopt, false, std::nullopt});
       },
       R"({"id":"p","encryptedContent":"c","taskKeysEnabled":false})"},
      {"create with two sections and a prefix",
       [] {
         // The sections keep the order in which they were given, and their key sits between the
         // content and the flag.
         return json_body_create_project_request(
             {"p", "c", std::vector<SealedEntry>{{"s1", "n1"}, {"s2", "n2"}}, true, "pre"});
       },
       R"({"id":"p","encryptedContent":"c","encryptedSections":[{"id":"s1","encryptedContent":"n1"},)"
       R"({"id":"s2","encryptedContent":"n2"}],"taskKeysEnabled":true,"encryptedTaskKeyPrefix":"pre"})"},
      {"update of the name alone",
       [] {
         // Here an unset flag is dropped, unlike false in the next case: leaving it out and
         // switching it off are two different requests.
         return json_body_update_project_request({"c", std::nullopt, std::nullopt});
       },
       R"({"encryptedContent":"c"})"},
      {"update switching task keys off",
       [] {
         return json_body_update_project_request({"c", false, std::nullopt});
       },
       R"({"encryptedContent":"c","taskKeysEnabled":false})"},
      {"rekey without prefix or sections",
       [] {
         // Unlike in an update, an absent prefix is sent as null, and empty sections are sent as
         // [].
         return json_body_rekey_project_request({"c", {}, std::nullopt});
       },
       R"({"encryptedContent":"c","encryptedSections":[],"encryptedTaskKeyPrefix":null})"},
      {"section write of a private project removing a section to General",
       [] {
         // Both absences are written as null: the expected epoch, and the section to move to,
         // where null stands for General.
         return json_body_replace_project_sections_request(
             {"op", "hash", std::nullopt, {{"s1", "n"}}, {{"s2", std::nullopt}}});
       },
       R"({"operationId":"op","expectedCatalogHash":"hash","expectedKeyEpoch":null,)"
       R"("sections":[{"id":"s1","encryptedContent":"n"}],"removedSections":[{"sectionId":"s2","moveToSectionId":null}]})"},
      {"section write of a shared project",
       [] {
         // With an epoch the same key carries the number, and the two empty lists still appear.
         return json_body_replace_project_sections_request({"op", "h", 255, {}, {}});
       },
       R"({"operationId":"op","expectedCatalogHash":"h","expectedKeyEpoch":255,"sections":[],"removedSections":[]})"},
      {"workflow without states",
       [] {
         return json_body_replace_workflow_states_request({true, {}});
       },
       R"({"enabled":true,"states":[]})"},
      {"workflow state with and without colour",
       [] {
         // Colour is decided state by state: the first has the key, the second has none.
         return json_body_replace_workflow_states_request(
             {false, {{"w1", "c1", "Ready", true, "blue"}, {"w2", "c2", "Active", false, std::nullopt}}});
       },
       R"({"enabled":false,"states":[{"id":"w1","encryptedContent":"c1","behavior":"Ready","isDefault":true,)"
       R"("color":"blue"},{"id":"w2","encryptedContent":"c2","behavior":"Active","isDefault":false}]})"},
      {"reorder projects",
       [] {
         // The ids are sent in the order given and not sorted, since their order is the content of
         // the request.
         return json_body_reorder_projects_request({{"p2", "p1"}});
       },
       R"({"orderedProjectIds":["p2","p1"]})"},
      {"label create",
       [] {
         return json_body_write_label_request({"c", "l"});
       },
       R"({"encryptedContent":"c","id":"l"})"},
      {"label rename",
       [] {
         // Create and rename share a request type; only the presence of the id tells them apart.
         return json_body_write_label_request({"c", std::nullopt});
       },
       R"({"encryptedContent":"c"})"},
      {"label merge", [] { return json_body_merge_label_request({"l2"}); }, R"({"targetLabelId":"l2"})"},
  });
}

}  // namespace
}  // namespace korvella::endpoints
