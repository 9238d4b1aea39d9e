#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/task_subtree.hpp"
#include "endpoints/task_bodies.hpp"
#include "records/content_documents.hpp"
#include "session/session.hpp"

// What a share carries besides the task rows: every comment and attachment of
// the subtree that is still sealed under the account data key (written while
// the task was private, or by an older build) is sealed again under the
// task's resource key, so the members and the owner read it after the share.
// An attachment goes up again under a new id, and every comment this account
// wrote that names it is made to name the new one, wherever it is sealed.
namespace korvella::core::sharing {

// A comment to put back in place under its own id: opened here, and sealed
// once the attachment ids it may name are known (seal_carried_comments).
struct CarriedComment {
  std::string task_id;
  std::string comment_id;
  std::string binding;
  records::CommentContent content;
  // Already under the task's key: written again only when it names an
  // attachment the share moves (one an earlier, stopped run left behind).
  bool under_ring = false;
  std::string author_user_id;
  endpoints::UpdateCommentRequest body;  // filled when sealed
};

// A comment of someone else's that names an attachment the share gives a new
// id: only its author may edit it, so it goes on naming the old one.
struct StaleReference {
  std::string task_id;
  std::string comment_id;
  std::string author_user_id;
  std::string from;
  std::string to;
};

// An attachment sealed again. An attachment cannot be re-sealed in place: its
// copy goes up under a new id before the old one is removed, so a stop between
// the two leaves both readable. `copy_uploaded` marks an old attachment whose
// copy (`new_id`) an earlier, stopped run already uploaded: only the removal
// is left.
struct CarriedAttachment {
  std::string task_id;
  std::string old_id;
  bool copy_uploaded = false;
  std::string new_id;
  std::optional<std::string> content_type;
  std::string sealed_content;
  std::vector<std::uint8_t> sealed_bytes;
};

// An attachment's id before and after a share carried it.
struct AttachmentMove {
  std::string from;
  std::string to;
};

struct PreparedCarry {
  std::vector<CarriedComment> comments;
  std::vector<CarriedAttachment> attachments;
  // Where the comments are sealed.
  std::string resource_id;
  SecretBytes key;
  std::uint8_t epoch = 0;

  bool empty() const { return comments.empty() && attachments.empty(); }
};

// Reads the comments and attachments of every row (one task read and one
// comment listing per row, plus the bytes of what is carried). What opens
// under `ring` is where it belongs already (its comments are kept opened, for
// the references they may hold); what opens only under the data key is
// carried under `key` at `epoch` for `resource_id` (attachments sealed now,
// comments opened); what opens under neither is left as it is. An attachment
// whose name opens under the data key but whose bytes do not is refused
// "attachment {id} of task {task} does not open; remove it (`korvella task
// attach rm {task} {id}`) or run the share again": carried without its bytes
// or left behind, it would be lost to the members. Nothing is written.
[[nodiscard]] Result<PreparedCarry> prepare_carry(session::Session& session, ByteView dek,
                                                  std::span<const SubtreeRow> rows,
                                                  const ResourceKeyring& ring, std::string_view resource_id,
                                                  ByteView key, std::uint8_t epoch);

// The attachments the carries move, in order.
[[nodiscard]] std::vector<AttachmentMove> attachment_moves(std::span<const PreparedCarry* const> carries);

// Seals each carried comment, its references "attachment:{old id}" to the
// attachments of `moves` rewritten to their new ids first, so that they still
// name the attachment once the old one is removed. A comment already under
// the ring is kept only when it names one of `moves`: sealed again when
// `own_user_id` wrote it, else answered as stale references and left alone.
[[nodiscard]] Result<std::vector<StaleReference>> seal_carried_comments(PreparedCarry& carry,
                                                                        std::span<const AttachmentMove> moves,
                                                                        std::string_view own_user_id);

// `text` with every "attachment:{from}" of `moves` (not followed by another
// id character) naming its `to` instead.
[[nodiscard]] SecretString rewrite_attachment_references(std::string_view text,
                                                         std::span<const AttachmentMove> moves);

// [{"from", "to"}, ...]: what a share result shows of the moves.
[[nodiscard]] nlohmann::json attachment_moves_json(std::span<const AttachmentMove> moves);

// [{"taskId", "commentId", "authorUserId", "from", "to"}, ...], one per
// comment and attachment it names: the share result's "staleReferences".
[[nodiscard]] nlohmann::json stale_references_json(std::span<const StaleReference> stale);

// Uploads every attachment's copy, then puts each comment back, then removes
// the old attachments: a comment never names a copy that is not up yet, and a
// stop anywhere leaves a state the same share run again finishes. Called once
// the rows are under their resources: the service takes a comment or
// attachment of a shared task only under the task's resource.
[[nodiscard]] Result<void> send_carries(session::Session& session, std::span<const PreparedCarry* const> carries);

}  // namespace korvella::core::sharing
