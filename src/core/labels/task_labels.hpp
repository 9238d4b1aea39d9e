#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/projects.hpp"
#include "session/session.hpp"

// The labels of one task, as task creation and task updates send them.
namespace korvella::core::labels {

struct LabelChoice {
  std::vector<std::string> label_ids;  // repeats removed, first occurrence kept, order kept
  std::vector<endpoints::LabelIntroduction> introductions;
};

// The label ids to send for a task of `project`, with an introduction for
// every organization label the project does not carry yet at its current key
// epoch: the catalogue entry opened with the organization key (admins only)
// and sealed again under the project key. A personal project, or labels all
// present at the current epoch, need no organization key. Any refusal (a label
// outside the catalogue, an entry without content or sealed under an older
// organization key) ends the call before anything is written.
[[nodiscard]] Result<LabelChoice> label_introductions(session::Session& session, ByteView dek,
                                                      const records::Project& project,
                                                      std::span<const std::string> label_ids);

// Replaces the task's whole label set (an empty list removes every label).
[[nodiscard]] Result<void> set_task_labels(session::Session& session, ByteView dek, std::string_view task_id,
                                           const records::Project& project,
                                           std::span<const std::string> label_ids);

}  // namespace korvella::core::labels
