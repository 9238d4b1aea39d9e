/*
 * Lists the project operations with the method, path and body each is expected to send, and passes
 * them with k_project_endpoints to the shared endpoint harness. The rows are built by one
 * function, which is both registered at program start and called by the test.
 */
#include "endpoints/projects.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// The id as it should look inside a path, already encoded.
const std::string k_project_id(k_encoded_row_id);

// Returns new rows on each call, so the registered use and the test share no state.
std::vector<EndpointRow> project_rows() {
  // The trailing false marks the three rows whose call ignores the row id: listing, creating and
  // reordering.
  return {
      {"list_projects", record<std::vector<records::Project>>([](auto& s, auto) { return list_projects(s); }),
       "GET", "/api/projects/", std::nullopt, Special::none, false},
      {"create_project", record<records::Project>([](auto& s, auto) {
         return create_project(s, CreateProjectRequest{"p", "c", std::nullopt, false, std::nullopt});
       }),
       "POST", "/api/projects/", R"({"id":"p","encryptedContent":"c","taskKeysEnabled":false})",
       Special::none, false},
      {"update_project", record<records::Project>([](auto& s, auto i) {
         // Only the content is set, so the two optional members add no keys to the body.
         return update_project(s, i, UpdateProjectRequest{"c", std::nullopt, std::nullopt});
       }),
       "PUT", "/api/projects/" + k_project_id, R"({"encryptedContent":"c"})"},
      {"delete_project", nothing([](auto& s, auto i) { return delete_project(s, i); }), "DELETE",
       "/api/projects/" + k_project_id},
      {"reorder_projects", nothing([](auto& s, auto) {
         // The fixed segment "reorder" takes the place of a project id in this path.
         return reorder_projects(s, ReorderProjectsRequest{{"p2", "p1"}});
       }),
       "POST", "/api/projects/reorder", R"({"orderedProjectIds":["p2","p1"]})", Special::none, false},
      {"get_project_sections",
       record<records::ProjectSectionsState>([](auto& s, auto i) { return get_project_sections(s, i); }),
       "GET", "/api/projects/" + k_project_id + "/sections"},
      {"replace_project_sections", record<records::ReplaceProjectSectionsResponse>([](auto& s, auto i) {
         // The missing epoch is expected as null and not left out, and both empty lists as [].
         return replace_project_sections(s, i,
                                         ReplaceProjectSectionsRequest{"op", "h", std::nullopt, {}, {}});
       }),
       "PUT", "/api/projects/" + k_project_id + "/sections",
       R"({"operationId":"op","expectedCatalogHash":"h","expectedKeyEpoch":null,"sections":[],"removedSections":[]})"},
      {"get_project_workflow",
       record<records::ProjectWorkflow>([](auto& s, auto i) { return get_project_workflow(s, i); }), "GET",
       "/api/projects/" + k_project_id + "/workflow-states"},
      {"replace_workflow_states", record<records::ProjectWorkflow>([](auto& s, auto i) {
         // Reads and writes of the workflow share one path and one record type for the answer.
         return replace_workflow_states(s, i, ReplaceWorkflowStatesRequest{true, {}});
       }),
       "PUT", "/api/projects/" + k_project_id + "/workflow-states", R"({"enabled":true,"states":[]})"},
  };
}

// Kept only for the registration its initializer performs. It must stay below k_project_id, which
// the rows use and which is initialized first because it is defined first.
[[maybe_unused]] const bool k_project_rows_registered = register_rows(&project_rows);

// A project operation that is added or changed needs its row in project_rows updated too.
TEST(ProjectEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = project_rows();
  expect_endpoint_table(k_project_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
