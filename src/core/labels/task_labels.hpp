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

// The label ids to send for a task of `project`, with the organization labels
// the project does not carry yet at its current key epoch. A personal project
// needs no request. Introducing an organization label into a project needs the
// organization key, which this client does not open yet: such a call is
// refused before anything is written, naming the label.
[[nodiscard]] Result<LabelChoice> label_introductions(session::Session& session, ByteView dek,
                                                      const records::Project& project,
                                                      std::span<const std::string> label_ids);

// Replaces the task's whole label set (an empty list removes every label).
[[nodiscard]] Result<void> set_task_labels(session::Session& session, ByteView dek, std::string_view task_id,
                                           const records::Project& project,
                                           std::span<const std::string> label_ids);

}  // namespace korvella::core::labels
