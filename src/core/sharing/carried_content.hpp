#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/task_subtree.hpp"
#include "endpoints/task_bodies.hpp"
#include "session/session.hpp"

// What a share carries besides the task rows: every comment and attachment of
// the subtree that is still sealed under the account data key (written while
// the task was private, or by an older build) is sealed again under the
// task's resource key, so the members and the owner read it after the share.
namespace korvella::core::sharing {

// A comment sealed again, to be put back in place under its own id.
struct CarriedComment {
  std::string task_id;
  std::string comment_id;
  endpoints::UpdateCommentRequest body;
};

// An attachment sealed again. An attachment cannot be re-sealed in place: its
// copy goes up under a new id before the old one is removed, so a stop between
// the two leaves both readable. `copy_uploaded` marks an old attachment whose
// copy an earlier, stopped run already uploaded: only the removal is left.
struct CarriedAttachment {
  std::string task_id;
  std::string old_id;
  bool copy_uploaded = false;
  std::string new_id;
  std::optional<std::string> content_type;
  std::string sealed_content;
  std::vector<std::uint8_t> sealed_bytes;
};

struct PreparedCarry {
  std::vector<CarriedComment> comments;
  std::vector<CarriedAttachment> attachments;

  bool empty() const { return comments.empty() && attachments.empty(); }
};

// Reads the comments and attachments of every row (one task read and one
// comment listing per row, plus the bytes of what is carried). What opens
// under `ring` is where it belongs already; what opens only under the data key
// is sealed under `key` at `epoch` for `resource_id`; what opens under neither
// is left as it is. Nothing is written.
[[nodiscard]] Result<PreparedCarry> prepare_carry(session::Session& session, ByteView dek,
                                                  std::span<const SubtreeRow> rows,
                                                  const ResourceKeyring& ring, std::string_view resource_id,
                                                  ByteView key, std::uint8_t epoch);

// Puts each comment back, then uploads each attachment's copy before removing
// the old one. Called once the rows are under the resource: the service takes
// a comment or attachment of a shared task only under the task's resource.
[[nodiscard]] Result<void> send_carry(session::Session& session, const PreparedCarry& carry);

}  // namespace korvella::core::sharing
