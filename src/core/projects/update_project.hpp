#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// What `project set` and the update_project tool change; an absent member is
// left as it is.
struct ProjectChanges {
  std::optional<SecretString> name{};             // sealed exactly as given
  std::optional<SecretString> description{};      // trimmed; blank removes it
  std::optional<SecretString> task_key_prefix{};  // trimmed and upper-cased; blank removes it
  std::optional<SecretString> color{};            // the tool never passes one
};

// Re-seals a private project's content (name, colour, description) under the
// account data key, keeping what the changes leave out, and sets, removes or
// keeps its task-key prefix. A project with a resource id (shared, or an
// organization's) is refused before anything else, preview included. When
// the current content is present but does not open here (or was written by a
// newer client), a fresh document is sealed from the changes alone, the
// preview showing the plaintext name (or null) as the current one; without a
// name the update is refused, preview included.
// DryRun "update_project" {id, current {name}, proposed {name, taskKeyPrefix}}
// or Applied with the project view of the answer.
[[nodiscard]] Result<OpOutcome> update_project(session::Session& session, ByteView dek,
                                               std::string_view project_id, const ProjectChanges& changes,
                                               bool apply);

// The colour alone, for private and shared projects alike. A private project
// goes through `update_project`; a shared one has its name documents re-sealed
// under its project key with the new colour. DryRun "set_project_color"
// {id, proposed {color}, shared}; Applied with update_project's value, or
// {id, color, shared: true, rekeyed: true} for a shared project.
[[nodiscard]] Result<OpOutcome> set_project_color(session::Session& session, ByteView dek,
                                                  std::string_view project_id, const SecretString& color,
                                                  bool apply);

}  // namespace korvella::core::projects
