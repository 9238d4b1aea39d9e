#pragma once

#include <vector>

#include "records/projects.hpp"
#include "records/sections.hpp"
#include "endpoints/operation.hpp"
#include "endpoints/project_bodies.hpp"

// Projects, their section catalogue and their workflow.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_PROJECT_ENDPOINTS(ROW)                                                                          \
  ROW(list_projects,            Get,           "/api/projects/",                    std::vector<records::Project>) \
  ROW(create_project,           Post,          "/api/projects/",                    records::Project, CreateProjectRequest) \
  ROW(update_project,           Put,           "/api/projects/{}",                  records::Project, UpdateProjectRequest) \
  ROW(delete_project,           Delete,        "/api/projects/{}")                                                \
  ROW(reorder_projects,         PostNoContent, "/api/projects/reorder",             ReorderProjectsRequest)       \
  ROW(get_project_sections,     Get,           "/api/projects/{}/sections",         records::ProjectSectionsState) \
  ROW(replace_project_sections, Put,           "/api/projects/{}/sections",         records::ReplaceProjectSectionsResponse, ReplaceProjectSectionsRequest) \
  ROW(get_project_workflow,     Get,           "/api/projects/{}/workflow-states",  records::ProjectWorkflow)     \
  ROW(replace_workflow_states,  Put,           "/api/projects/{}/workflow-states",  records::ProjectWorkflow, ReplaceWorkflowStatesRequest)
// clang-format on

KORVELLA_PROJECT_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_project_endpoints[] = {KORVELLA_PROJECT_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

}  // namespace korvella::endpoints
