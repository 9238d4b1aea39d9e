/*
 * Sets out, for the task operations, a call to make and the HTTP method, path and JSON body it
 * must produce, then checks those rows against k_task_endpoints. The small helpers build request
 * bodies with few members set, so the expected JSON also shows which members are defaulted,
 * dropped or written as null. Rows wrap their call in record when it yields a decoded value and in
 * nothing when it does not. The function that builds the rows is also handed to register_rows
 * during static initialisation.
 */
#include "endpoints/tasks.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

const std::string k_task_row_id(k_encoded_row_id);
// Relies on k_task_row_id above being initialised first, which definition order within one source
// file guarantees.
const std::string k_task_path = "/api/tasks/" + k_task_row_id;

// Leaves the priority unset; the "Medium" in the expected body comes from the request type's own
// default.
CreateTaskRequest create_body() {
  CreateTaskRequest r;
  r.id = "t1";
  r.encrypted_content = "c";
  r.placement.project_id = "p";
  return r;
}

UpdateTaskRequest update_body() {
  UpdateTaskRequest r;
  r.encrypted_content = "c";
  r.priority = "High";
  r.recurrence_scope = "EntireSeries";
  return r;
}

// Sets none of the lists. The expected body still carries all seven as empty arrays, so they must
// not be dropped when empty.
MoveTaskWithCryptoRequest crypto_move_body() {
  MoveTaskWithCryptoRequest r;
  r.project_id = "p";
  r.operation_id = "op";
  return r;
}

// The expected paths hold the encoded row id, while the calls take the id passed in as i.
// create_task and rekey_tasks_batch ignore that id, and theirs are the rows that end in false.
std::vector<EndpointRow> task_rows() {
  using records::Task;
  std::vector<EndpointRow> rows = {
      {"get_task", record<Task>([](auto& s, auto i) { return get_task(s, i); }), "GET", k_task_path},
      {"get_task_rekey_route",
       record<records::TaskRekeyRoute>([](auto& s, auto i) { return get_task_rekey_route(s, i); }), "GET",
       k_task_path + "/rekey-route"},
      {"list_task_relations",
       record<records::TaskRelations>([](auto& s, auto i) { return list_task_relations(s, i); }), "GET",
       k_task_path + "/relations"},
      {"list_subtasks",
       record<std::vector<records::TaskSummary>>([](auto& s, auto i) { return list_subtasks(s, i); }), "GET",
       k_task_path + "/subtasks"},
      {"create_task", record<Task>([](auto& s, auto) { return create_task(s, create_body()); }), "POST",
       "/api/tasks/", R"({"id":"t1","encryptedContent":"c","projectId":"p","priority":"Medium"})",
       Special::none, false},
      {"update_task", record<Task>([](auto& s, auto i) { return update_task(s, i, update_body()); }), "PUT",
       k_task_path, R"({"encryptedContent":"c","priority":"High","recurrenceScope":"EntireSeries"})"},
      {"rekey_task", nothing([](auto& s, auto i) {
         // The absent resource id is written as null here, whereas move_task below leaves its two
         // absent members out of the body.
         return rekey_task(s, i, RekeyTaskRequest{"c", std::nullopt, 1, 0});
       }),
       "POST", k_task_path + "/rekey",
       R"({"encryptedContent":"c","resourceId":null,"expectedContentVersion":1,"expectedKeyEpoch":0})"},
      {"rekey_tasks_batch", record<records::RekeyBatchResponse>([](auto& s, auto) {
         return rekey_tasks_batch(s, RekeyBatchRequest{});
       }),
       "POST", "/api/tasks/rekey-batch", R"({"items":[],"wraps":[]})", Special::none, false},
      {"move_task", nothing([](auto& s, auto i) {
         return move_task(s, i, MoveTaskRequest{"p", std::nullopt, std::nullopt});
       }),
       "POST", k_task_path + "/move", R"({"projectId":"p"})"},
      {"update_task_metadata", nothing([](auto& s, auto i) {
         UpdateTaskMetadataRequest r;
         // The one member set is the one member sent.
         r.priority = "Low";
         return update_task_metadata(s, i, r);
       }),
       "POST", k_task_path + "/metadata", R"({"priority":"Low"})"},
      {"move_task_with_crypto",
       nothing([](auto& s, auto i) { return move_task_with_crypto(s, i, crypto_move_body()); }), "POST",
       k_task_path + "/move-with-crypto",
       R"({"projectId":"p","operationId":"op","resourceKeys":[],"taskRows":[],"directMemberKeys":[],)"
       R"("upsertWraps":[],"deleteWraps":[],"comments":[],"attachments":[]})"},
      {"create_task_relation", record<records::TaskRelation>([](auto& s, auto i) {
         return create_task_relation(s, i, CreateTaskRelationRequest{"r", "t2", "Blocks", std::nullopt});
       }),
       "POST", k_task_path + "/relations", R"({"id":"r","targetTaskId":"t2","kind":"Blocks"})"},
      {"delete_task_relation", nothing([](auto& s, auto i) { return delete_task_relation(s, i, "r1"); }),
       "DELETE", k_task_path + "/relations/r1"},
      {"reorder_subtasks", record<Task>([](auto& s, auto i) {
         // Given out of alphabetical order, so a body that sorted the ids would not match.
         return reorder_subtasks(s, i, ReorderSubtasksRequest{{"b", "a"}});
       }),
       "POST", k_task_path + "/subtasks/reorder", R"({"orderedSubtaskIds":["b","a"]})"},
      {"delete_task", nothing([](auto& s, auto i) { return delete_task(s, i, "ThisOccurrence"); }), "DELETE",
       k_task_path + "?recurrenceScope=ThisOccurrence"},
  };
  // These six share one signature, so a table of function pointers can stand in for six written
  // rows: "pause" gives the name pause_task and a POST to the task's path plus /pause.
  const std::pair<std::string, decltype(&complete_task)> states[] = {
      {"complete", &complete_task}, {"reopen", &reopen_task}, {"cancel", &cancel_task},
      {"skip", &skip_task},         {"pause", &pause_task},   {"resume", &resume_task},
  };
  for (const auto& [verb, op] : states)
    rows.push_back({verb + "_task", record<Task>([op](auto& s, auto i) { return (*op)(s, i); }), "POST",
                    k_task_path + "/" + verb});
  return rows;
}

// The flag exists so that its initialiser runs the registration; nothing here reads it, hence the
// attribute.
[[maybe_unused]] const bool k_task_rows_registered = register_rows(&task_rows);

TEST(TaskEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = task_rows();
  expect_endpoint_table(k_task_endpoints, rows);
}

}  // namespace
}  // namespace korvella::endpoints
