#pragma once

#include <vector>

#include "records/labels.hpp"
#include "endpoints/operation.hpp"
#include "endpoints/project_bodies.hpp"
#include "endpoints/task_bodies.hpp"

// Personal labels, the labels a project carries, and the labels of a task.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_LABEL_ENDPOINTS(ROW)                                                                            \
  ROW(list_labels,                      Get,          "/api/labels/",                              std::vector<records::Label>) \
  ROW(create_label,                     Post,         "/api/labels/",                              records::Label, WriteLabelRequest) \
  ROW(update_label,                     Put,          "/api/labels/{}",                            records::Label, WriteLabelRequest) \
  ROW(delete_label,                     Delete,       "/api/labels/{}")                                          \
  ROW(merge_label,                      Post,         "/api/labels/{}/merge",                      records::Label, MergeLabelRequest) \
  ROW(list_project_labels,              Get,          "/api/projects/{}/labels",                   std::vector<records::ProjectLabel>) \
  ROW(list_project_labels_with_history, Get,          "/api/projects/{}/labels?includeHistory=true", std::vector<records::ProjectLabel>) \
  ROW(set_task_labels,                  PutNoContent, "/api/tasks/{}/labels",                      SetTaskLabelsRequest)
// clang-format on

KORVELLA_LABEL_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_label_endpoints[] = {KORVELLA_LABEL_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

}  // namespace korvella::endpoints
