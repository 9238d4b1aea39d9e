#include "core/projects/list_projects.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/sharing/read_key_recovery.hpp"
#include "core/text_matching.hpp"
#include "core/view/project_views.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {

Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek,
                                                       bool sort_by_name) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto projects, endpoints::list_projects(tokens));
  TRY_ASSIGN(const auto keys, sharing::recover_project_read_keys(session, dek, projects));
  std::vector<nlohmann::json> views;
  views.reserve(projects.size());
  for (const auto& project : projects) views.push_back(view::project_view(project, dek, keys));
  if (sort_by_name && views.size() > 1) {
    std::ranges::stable_sort(views, [](const nlohmann::json& a, const nlohmann::json& b) {
      return compare_by_text_field(a, b, "name") < 0;
    });
  }
  return views;
}

}  // namespace korvella::core::projects
