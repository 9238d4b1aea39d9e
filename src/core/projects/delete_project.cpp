/*
 * Answers a preview from the id alone, or opens a token session, sends the delete and reports it
 * as applied only when that request succeeded.
 */
#include "core/projects/delete_project.hpp"

#include <nlohmann/json.hpp>

#include "endpoints/projects.hpp"
#include "session/token_session.hpp"

namespace korvella::core::projects {

Result<OpOutcome> delete_project(session::Session& session, std::string_view project_id, bool apply) {
  if (!apply) {
    // The id is not looked up, so a preview succeeds even for a project that does not exist.
    return OpOutcome::dry_run("delete_project",
                              {{"id", project_id}, {"note", "Tasks in this project move to Inbox."}});
  }
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_project(tokens, project_id));
  return OpOutcome::applied({{"deleted", true}, {"id", project_id}});
}

}  // namespace korvella::core::projects
