#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/content_documents.hpp"
#include "session/session.hpp"

namespace korvella::core::tasks {

// What a new task is made of, as the create tool, `task add` and the import
// give it. Only the project and the recurrence frequency are examined here;
// everything else goes to the service as given.
struct CreateTaskArgs {
  SecretString title{};
  std::optional<SecretString> details{};
  std::optional<std::string> project_id{};
  std::optional<std::string> project_section_id{};
  std::optional<std::string> workflow_state_id{};
  std::optional<std::string> assignee_user_id{};
  std::optional<std::string> assignee_agent_id{};
  std::optional<std::string> parent_task_id{};
  std::optional<std::string> due_at{};
  std::optional<std::int32_t> duration_minutes{};
  std::optional<std::string> priority{};
  std::optional<bool> is_blocked{};
  std::optional<std::vector<std::string>> label_ids{};
  std::optional<std::string> recurrence_frequency{};
  std::optional<std::int32_t> recurrence_interval{};
  std::optional<std::int32_t> recurrence_days_mask{};
  std::optional<std::string> recurrence_ends_on{};
  std::optional<std::int32_t> recurrence_count{};
};

// Creates one task in a project the account can use, sealed on this device
// under the key its place requires: a shared parent's write key, an
// organization project's key, a fresh key of its own wrapped under a shared
// personal project's key, or the account data key. Always `Applied` with the
// created task's view; nothing is written when a check refuses.
[[nodiscard]] Result<OpOutcome> create_task(session::Session& session, ByteView dek,
                                            const CreateTaskArgs& args);

// Shared tasks cannot recur: "shared tasks cannot use recurrence" when a
// series id was made.
[[nodiscard]] Result<void> refuse_shared_recurrence(const std::optional<std::string>& series_id);

// A new task key for a top-level task in a shared personal project: the owner
// copy under the data key (none when the data key is empty: an agent without
// it), the content sealed under the new key at the project key's epoch, and
// the new key wrapped under the project key. The new key is wiped before this
// returns.
struct MintedTaskKey {
  std::optional<std::string> owner_wrapped_rk_dek;
  std::string encrypted_content;
  std::string wrapped_child_key;
};
[[nodiscard]] Result<MintedTaskKey> mint_child_task_key(ByteView dek, ByteView project_key,
                                                        std::uint8_t project_epoch, std::string_view task_id,
                                                        std::string_view project_id, std::string_view binding,
                                                        const records::TaskContent& content);

// The task is filed under an existing resource and sealed at its epoch.
endpoints::SharedTaskCreation inherited_shared_creation(std::string resource_id, std::uint8_t key_epoch);

}  // namespace korvella::core::tasks
