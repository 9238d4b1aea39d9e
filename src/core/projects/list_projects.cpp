/*
 * Reads projects and keys together, turns them into views and optionally sorts the finished JSON,
 * since names are readable only once the views exist.
 */
#include "core/projects/list_projects.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/projects/project_listing.hpp"
#include "core/text_matching.hpp"

namespace korvella::core::projects {

Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek,
                                                       bool sort_by_name) {
  // The caller gets a plain error here, without whether the listing or the key recovery failed.
  TRY_ASSIGN(const ProjectsWithKeys read, without_step(read_projects_with_keys(session, dek)));
  std::vector<nlohmann::json> views = project_views(read, dek);
  if (sort_by_name && views.size() > 1) {
    std::ranges::stable_sort(views, [](const nlohmann::json& a, const nlohmann::json& b) {
      return compare_by_text_field(a, b, "name") < 0;
    });
  }
  return views;
}

}  // namespace korvella::core::projects
