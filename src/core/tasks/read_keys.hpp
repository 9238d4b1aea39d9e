#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/view/view_keys.hpp"
#include "records/content_documents.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// The keys that open one shared task's existing content, comments and
// attachments. A resource whose keys cannot be loaded contributes none; the
// views then mark what they could not open.
namespace korvella::core::tasks {

// The task's ring under its own resource (with its project as the parent
// whose wraps may reach it); empty keys for a task without a resource.
view::ViewKeys read_keys_for_task(session::Session& session, ByteView dek, const records::Task& task);

// The rings to try, in order, on comments and attachments: the task's own,
// then, for a task resource of a shared or organization project, the
// project's, kept apart from the task's.
std::vector<sharing::ResourceKeyring> read_keys_for_comments(session::Session& session, ByteView dek,
                                                             const records::Task& task);

// What a ring that cannot be loaded gives: no keys (a reader, and a writer
// past its write), or the failure, for a writer that must not take a key
// that did not arrive for a key that does not open the content.
enum class FailedKeyRead { no_keys, returned };

// The task's ring under `resource_id` (the key already obtained for it stands
// in when the ring comes back empty), with the recurring series' sealed default
// contents by epoch. Fails when the series listing fails, and, when asked, on
// a ring whose read failed.
[[nodiscard]] Result<view::ViewKeys> read_keys_for_series(session::Session& session, ByteView dek,
                                                          std::string_view resource_id,
                                                          const std::optional<sharing::KeyAtEpoch>& fallback,
                                                          const records::Task& task,
                                                          FailedKeyRead failed = FailedKeyRead::no_keys);

// The task's current content, opened with `keys` as its view would open it;
// else, for a task of a shared project whose content is still sealed under the
// project's key from before the task had a key of its own, with the project's
// ring. Nothing when neither opens it; when asked, the project ring's failed
// read is returned.
[[nodiscard]] Result<std::optional<records::TaskContent>> open_current_task_content(
    session::Session& session, ByteView dek, const records::Task& task, std::string_view resource_id,
    const view::ViewKeys& keys, FailedKeyRead failed = FailedKeyRead::no_keys);

}  // namespace korvella::core::tasks
