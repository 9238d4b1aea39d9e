#pragma once

#include <optional>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

namespace korvella::core::projects {

// A new project as `project add`, the create_project tool and the import give it.
struct NewProject {
  SecretString name;                              // sealed exactly as given
  std::optional<SecretString> description{};      // trimmed; blank means none
  std::vector<SecretString> section_names{};      // in order, sealed as given; `project add` passes none
  std::optional<SecretString> task_key_prefix{};  // trimmed and upper-cased; blank means none
};

// Creates a private project: a new id, the name document, the initial
// sections and the task-key prefix all sealed under the account data key,
// then one create request. Always `Applied` with the project view of the
// service's answer. There is no preview here: the command line builds its own
// before calling, and the tool applies at once.
[[nodiscard]] Result<OpOutcome> create_project(session::Session& session, ByteView dek,
                                               const NewProject& project);

}  // namespace korvella::core::projects
