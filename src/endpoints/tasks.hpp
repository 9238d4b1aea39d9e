#pragma once

#include <vector>

#include "records/rekey.hpp"
#include "records/task.hpp"
#include "records/task_relations.hpp"
#include "records/task_rows.hpp"
#include "endpoints/operation.hpp"
#include "endpoints/task_bodies.hpp"

// The task endpoints: reads, writes, state changes, relations, subtasks,
// re-keying and moves. The delete takes the recurrence scope as its second
// value ("ThisOccurrence" when the user names none); the query is always sent.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_TASK_ENDPOINTS(ROW)                                                                           \
  ROW(get_task,              Get,           "/api/tasks/{}",                   records::Task)                   \
  ROW(get_task_rekey_route,  Get,           "/api/tasks/{}/rekey-route",       records::TaskRekeyRoute)         \
  ROW(list_task_relations,   Get,           "/api/tasks/{}/relations",         records::TaskRelations)          \
  ROW(list_subtasks,         Get,           "/api/tasks/{}/subtasks",          std::vector<records::TaskSummary>) \
  ROW(create_task,           Post,          "/api/tasks/",                     records::Task, CreateTaskRequest) \
  ROW(update_task,           Put,           "/api/tasks/{}",                   records::Task, UpdateTaskRequest) \
  ROW(rekey_task,            PostNoContent, "/api/tasks/{}/rekey",             RekeyTaskRequest)                \
  ROW(rekey_tasks_batch,     Post,          "/api/tasks/rekey-batch",          records::RekeyBatchResponse, RekeyBatchRequest) \
  ROW(move_task,             PostNoContent, "/api/tasks/{}/move",              MoveTaskRequest)                 \
  ROW(update_task_metadata,  PostNoContent, "/api/tasks/{}/metadata",          UpdateTaskMetadataRequest)       \
  ROW(move_task_with_crypto, PostNoContent, "/api/tasks/{}/move-with-crypto",  MoveTaskWithCryptoRequest)       \
  ROW(create_task_relation,  Post,          "/api/tasks/{}/relations",         records::TaskRelation, CreateTaskRelationRequest) \
  ROW(delete_task_relation,  Delete,        "/api/tasks/{}/relations/{}")                                       \
  ROW(complete_task,         PostEmpty,     "/api/tasks/{}/complete",          records::Task)                   \
  ROW(reopen_task,           PostEmpty,     "/api/tasks/{}/reopen",            records::Task)                   \
  ROW(cancel_task,           PostEmpty,     "/api/tasks/{}/cancel",            records::Task)                   \
  ROW(skip_task,             PostEmpty,     "/api/tasks/{}/skip",              records::Task)                   \
  ROW(pause_task,            PostEmpty,     "/api/tasks/{}/pause",             records::Task)                   \
  ROW(resume_task,           PostEmpty,     "/api/tasks/{}/resume",            records::Task)                   \
  ROW(reorder_subtasks,      Post,          "/api/tasks/{}/subtasks/reorder",  records::Task, ReorderSubtasksRequest) \
  ROW(delete_task,           Delete,        "/api/tasks/{}?recurrenceScope={}")
// clang-format on

KORVELLA_TASK_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_task_endpoints[] = {KORVELLA_TASK_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

}  // namespace korvella::endpoints
