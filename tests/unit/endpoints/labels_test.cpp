/*
 * Lists the label calls as rows of expected method, path and body, checks them against the label
 * endpoints and registers them for the test of every operation. The paths span three resources,
 * because the labels of a project and of a task are reached through their owner.
 */
#include "endpoints/labels.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

const std::string k_label_id(k_encoded_row_id);

// The one row id stands in for a label, a project or a task, depending on the path it is put into.
// Rows that end in false take no id.
std::vector<EndpointRow> label_rows() {
  return {
      {"list_labels", record<std::vector<records::Label>>([](auto& s, auto) { return list_labels(s); }),
       "GET", "/api/labels/", std::nullopt, Special::none, false},
      {"create_label", record<records::Label>([](auto& s, auto) {
         // The first field is the content and the second the id, which a create sends in its body.
         return create_label(s, WriteLabelRequest{"c", "l1"});
       }),
       "POST", "/api/labels/", R"({"encryptedContent":"c","id":"l1"})", Special::none, false},
      {"update_label", record<records::Label>([](auto& s, auto i) {
         // The same struct serves the update, with the id left unset: the path already names the
         // label, so the key must not appear.
         return update_label(s, i, WriteLabelRequest{"c", std::nullopt});
       }),
       "PUT", "/api/labels/" + k_label_id, R"({"encryptedContent":"c"})"},
      {"delete_label", nothing([](auto& s, auto i) { return delete_label(s, i); }), "DELETE",
       "/api/labels/" + k_label_id},
      {"merge_label",
       record<records::Label>([](auto& s, auto i) { return merge_label(s, i, MergeLabelRequest{"l2"}); }),
       "POST", "/api/labels/" + k_label_id + "/merge", R"({"targetLabelId":"l2"})"},
      {"list_project_labels",
       record<std::vector<records::ProjectLabel>>([](auto& s, auto i) { return list_project_labels(s, i); }),
       "GET", "/api/projects/" + k_label_id + "/labels"},
      {"list_project_labels_with_history", record<std::vector<records::ProjectLabel>>([](auto& s, auto i) {
         return list_project_labels_with_history(s, i);
       }),
       "GET", "/api/projects/" + k_label_id + "/labels?includeHistory=true"},
      {"set_task_labels",
       nothing([](auto& s, auto i) { return set_task_labels(s, i, SetTaskLabelsRequest{}); }), "PUT",
       "/api/tasks/" + k_label_id + "/labels", R"({"labelIds":[],"introductions":[]})"},
  };
}

// Passes the function and not its result, so the rows can be built on demand. The constant itself
// is never read; its initialization is what counts.
[[maybe_unused]] const bool k_label_rows_registered = register_rows(&label_rows);

// Builds a fresh set of rows, so this test does not depend on the registration above.
TEST(LabelEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = label_rows();
  expect_endpoint_table(k_label_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
