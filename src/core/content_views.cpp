/*
 * Supplies project and label listings as JSON views: projects are delegated whole to the projects
 * module, while labels are fetched and opened here.
 */
#include "core/content_views.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/projects/list_projects.hpp"
#include "core/view/personal_views.hpp"
#include "endpoints/labels.hpp"
#include "session/token_session.hpp"

namespace korvella::core {

Result<std::vector<nlohmann::json>> list_project_views(session::Session& session, ByteView dek) {
  return projects::list_project_views(session, dek, false);
}

Result<std::vector<nlohmann::json>> list_label_views(session::Session& session, ByteView dek) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const std::vector<records::Label> labels, endpoints::list_labels(tokens));
  std::vector<nlohmann::json> views;
  // A failed fetch has already returned, so an empty result means that the service listed no
  // labels.
  views.reserve(labels.size());
  for (const records::Label& label : labels) views.push_back(view::label_view(label, dek));
  return views;
}

}  // namespace korvella::core
