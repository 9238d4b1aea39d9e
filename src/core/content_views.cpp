#include "core/content_views.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/view/personal_views.hpp"
#include "core/view/project_views.hpp"
#include "endpoints/labels.hpp"
#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core {

Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Project> projects, endpoints::list_projects(tokens));
  TRY_ASSIGN(const view::ViewKeys keys, sharing::recover_project_read_keys(session, dek, projects));
  std::vector<nlohmann::json> views;
  views.reserve(projects.size());
  for (const records::Project& project : projects) views.push_back(view::project_view(project, dek, keys));
  return views;
}

Result<std::vector<nlohmann::json>> list_label_views(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Label> labels, endpoints::list_labels(tokens));
  std::vector<nlohmann::json> views;
  views.reserve(labels.size());
  for (const records::Label& label : labels) views.push_back(view::label_view(label, dek));
  return views;
}

}  // namespace korvella::core
