/*
 * Moves the comments and attachments of shared task rows from the account data key to the resource
 * key, with PreparedCarry as the state handed from step to step. prepare_carry reads and opens
 * them and seals the attachments; attachment_moves then gathers the id changes of all the carries;
 * seal_carried_comments rewrites and seals the comments of one carry; send_carries writes to the
 * service. The order matters: a comment can be sealed only when the new attachment ids are known,
 * and a comment in one carry may name an attachment of another, so the carries are prepared before
 * the first comment is sealed.
 */
#include "core/sharing/carried_content.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/uuid_v7.hpp"
#include "endpoints/comments_attachments.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_attachment_reference = "attachment:";

// Decides where an id ends inside free text. Ids are compared whole, so a move of "a1" does not
// touch "attachment:a12".
bool is_attachment_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "attachment:{id}" references of a text, each as [start of the id, end).
std::vector<std::pair<std::size_t, std::size_t>> attachment_reference_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (auto found = text.find(k_attachment_reference); found != std::string_view::npos;) {
    const std::size_t id_start = found + k_attachment_reference.size();
    std::size_t id_end = id_start;
    while (id_end < text.size() && is_attachment_id_char(text[id_end])) ++id_end;
    // In "see attachment:a1, ok" the prefix is found at 4, so the id starts at 4 + 11 = 15 and
    // ends at 17, before the comma. A bare prefix gives an empty span. The search resumes at the
    // end of the id, which keeps the spans ascending and apart, as rewrite_attachment_references
    // needs.
    spans.emplace_back(id_start, id_end);
    found = text.find(k_attachment_reference, id_end);
  }
  return spans;
}

// The moves whose old id the text names, each once, in the order of `moves`.
std::vector<const AttachmentMove*> moves_named(std::string_view text, std::span<const AttachmentMove> moves) {
  std::vector<const AttachmentMove*> named;
  const auto spans = attachment_reference_spans(text);
  for (const AttachmentMove& move : moves) {
    const bool names = std::ranges::any_of(spans, [&](const auto& span) {
      return text.substr(span.first, span.second - span.first) == move.from;
    });
    if (names) named.push_back(&move);
  }
  return named;
}

Result<void> carry_comments(api::TokenSession& tokens, ByteView dek, std::string_view task_id,
                            const ResourceKeyring& ring, PreparedCarry& carry) {
  TRY_ASSIGN(const records::CommentList list, endpoints::list_task_comments(tokens, task_id));
  for (const records::Comment& comment : list.comments) {
    // The binding is made from the comment's id. A comment keeps its id through the share, so the
    // same binding opens it here and seals it later in seal_carried_comments.
    std::string binding = crypto::content_aad(crypto::kind::comment, comment.id);
    const view::SealedText sealed = comment.encrypted_content;
    bool under_ring = false;
    std::optional<records::CommentContent> opened;
    // The ring is tried before the data key because the result sets `under_ring`, on which
    // seal_carried_comments decides whether the comment needs writing at all.
    if (!ring.empty())
      opened = view::read_comment_content_with_keyring(ring, sealed, binding).take_document();
    if (opened) {
      under_ring = true;
    } else {
      opened = view::read_sealed_comment_content(dek, sealed, binding).take_document();
    }
    if (!opened) continue;
    carry.comments.push_back({std::string(task_id),
                              comment.id,
                              std::move(binding),
                              std::move(*opened),
                              under_ring,
                              comment.author_user_id,
                              {}});
  }
  return {};
}

// An attachment's name and bytes opened as they are sealed today.
struct OpenedAttachment {
  // Borrowed from the task given to carry_attachments, so it is valid only while that task lives;
  // what goes into the carry is copied out of it.
  const records::TaskAttachment* record = nullptr;
  records::AttachmentContent content;
  SecretBytes bytes;
};

// The name alone decides that an attachment is already under the ring. Its bytes are not fetched
// here, only in find_copy when a name matches.
std::optional<records::AttachmentContent> name_under_ring(const records::TaskAttachment& a,
                                                          const ResourceKeyring& ring) {
  if (ring.empty() || !a.encrypted_content) return std::nullopt;
  return records::open_attachment_content(*a.encrypted_content, ring,
                                          crypto::content_aad(crypto::kind::attachment, a.id));
}

// The name and bytes under the data key; nothing when either does not open.
Result<std::optional<OpenedAttachment>> open_under_data_key(api::TokenSession& tokens, ByteView dek,
                                                            std::string_view task_id,
                                                            const records::TaskAttachment& a) {
  using Found = std::optional<OpenedAttachment>;
  auto name = view::read_sealed_attachment_content(dek, a.encrypted_content,
                                                   crypto::content_aad(crypto::kind::attachment, a.id))
                  .take_document();
  // Returning before the download spares fetching the bytes of attachments this data key cannot
  // open.
  if (!name) return Found();
  TRY_ASSIGN(const std::vector<std::uint8_t> blob, endpoints::read_attachment_bytes(tokens, task_id, a.id));
  auto bytes = crypto::open_sealed_blob(blob, dek, crypto::content_aad(crypto::kind::attachment_bytes, a.id));
  // The name says the file is this account's to carry: bytes that do not
  // open (a bad download, or damaged storage) stop the share before it
  // writes, rather than leave the file behind under the data key.
  if (!bytes) {
    return std::unexpected(CliError::refused(fmt::format(
        "attachment {0} of task {1} does not open; remove it (`korvella task attach rm {1} {0}`) or run the "
        "share again",
        a.id, task_id)));
  }
  return Found(OpenedAttachment{&a, std::move(*name), std::move(*bytes)});
}

// The id of the attachment already under the ring that is this one's copy:
// the same name and the same bytes. Only a run that stopped between uploading
// a copy and removing the old attachment leaves such a pair behind.
Result<std::optional<std::string>> find_copy(
    api::TokenSession& tokens, std::string_view task_id, const OpenedAttachment& old,
    const std::vector<std::pair<const records::TaskAttachment*, std::string>>& under_ring,
    const ResourceKeyring& ring, std::set<std::string>& taken) {
  for (const auto& [copy, name] : under_ring) {
    // The name is compared first so that bytes are downloaded only for likely copies. `taken` lets
    // a copy stand for one old attachment: if two old files have the same name and bytes but one
    // copy is up, the first claims it and the second gets a new id and its own upload.
    if (name != old.content.file_name.view() || taken.contains(copy->id)) continue;
    TRY_ASSIGN(const std::vector<std::uint8_t> blob,
               endpoints::read_attachment_bytes(tokens, task_id, copy->id));
    const auto bytes = crypto::open_sealed_blob_by_epoch(
        blob, ring, crypto::content_aad(crypto::kind::attachment_bytes, copy->id));
    // Bytes that do not open under the ring count as no match, and the search goes on; a failed
    // download ends it with an error.
    if (bytes && std::ranges::equal(*bytes, old.bytes)) {
      taken.insert(copy->id);
      return std::optional(copy->id);
    }
  }
  return std::optional<std::string>();
}

// Works in two passes, because a copy may be listed after the attachment it was made from: the
// first sorts the attachments into those under the ring and those to carry, the second looks for
// copies among the complete `under_ring` list.
Result<void> carry_attachments(api::TokenSession& tokens, ByteView dek, const records::Task& task,
                               const ResourceKeyring& ring, PreparedCarry& carry) {
  std::vector<std::pair<const records::TaskAttachment*, std::string>> under_ring;
  std::vector<OpenedAttachment> to_carry;
  for (const records::TaskAttachment& a : task.attachments) {
    if (!a.encrypted_content) continue;  // a record without sealed content has nothing to carry
    if (auto name = name_under_ring(a, ring)) {
      under_ring.emplace_back(&a, std::string(name->file_name.view()));
      continue;
    }
    TRY_ASSIGN(auto opened, open_under_data_key(tokens, dek, task.id, a));
    if (opened) to_carry.push_back(std::move(*opened));
  }
  std::set<std::string> taken;
  for (const OpenedAttachment& old : to_carry) {
    CarriedAttachment carried{task.id, old.record->id, false, {}, old.record->content_type, {}, {}};
    TRY_ASSIGN(auto copy, find_copy(tokens, task.id, old, under_ring, ring, taken));
    if (copy) {
      // The sealed fields stay empty here; send_carries skips the upload of such an entry and
      // still removes the old attachment.
      carried.copy_uploaded = true;
      carried.new_id = std::move(*copy);
    } else {
      // The id has to exist before sealing, as name and bytes are opened with a binding made from
      // the attachment's id. The upload must therefore use this same id.
      carried.new_id = crypto::new_uuid_v7();
      TRY_ASSIGN(records::SealedAttachment sealed,
                 records::seal_attachment_v3(old.content, old.bytes, carry.key, carried.new_id, carry.epoch));
      carried.sealed_content = std::move(sealed.content);
      carried.sealed_bytes = std::move(sealed.bytes);
    }
    carry.attachments.push_back(std::move(carried));
  }
  return {};
}

}  // namespace

Result<PreparedCarry> prepare_carry(session::Session& session, ByteView dek, std::span<const SubtreeRow> rows,
                                    const ResourceKeyring& ring, std::string_view resource_id, ByteView key,
                                    std::uint8_t epoch) {
  session::TokenSessionOf tokens(session);
  PreparedCarry carry;
  carry.resource_id = std::string(resource_id);
  carry.key = SecretBytes(key.begin(), key.end());
  carry.epoch = epoch;
  // An error in any row drops the whole carry, so a share does not go on with part of its content.
  // No rows give an empty carry.
  for (const SubtreeRow& row : rows) {
    TRY_ASSIGN(const records::Task task, endpoints::get_task(tokens, row.id));
    TRY(carry_comments(tokens, dek, row.id, ring, carry));
    TRY(carry_attachments(tokens, dek, task, ring, carry));
  }
  return carry;
}

// Includes attachments whose copy an earlier run uploaded, since comments may still name their old
// ids. The ids are copied, so the carries may change afterwards.
std::vector<AttachmentMove> attachment_moves(std::span<const PreparedCarry* const> carries) {
  std::vector<AttachmentMove> moves;
  for (const PreparedCarry* carry : carries)
    for (const CarriedAttachment& a : carry->attachments) moves.push_back({a.old_id, a.new_id});
  return moves;
}

SecretString rewrite_attachment_references(std::string_view text, std::span<const AttachmentMove> moves) {
  SecretString out;
  out.reserve(text.size());
  std::size_t at = 0;
  // With a move from "a1" to "b2", "see attachment:a1, ok" is built from "see attachment:", then
  // "b2", then the tail ", ok" from position 17. An id without a move is put back as it was, and a
  // text without references comes out unchanged through the tail alone.
  for (const auto& [id_start, id_end] : attachment_reference_spans(text)) {
    const std::string_view id = text.substr(id_start, id_end - id_start);
    out.append(text.substr(at, id_start - at));
    const auto move = std::ranges::find(moves, id, &AttachmentMove::from);
    out.append(move != moves.end() ? std::string_view(move->to) : id);
    at = id_end;
  }
  out.append(text.substr(at));
  return out;
}

// Call it once per carry, before send_carries, which sends the `body` filled here. The comments
// are moved out one by one, so after an error the carry must not be used again.
Result<std::vector<StaleReference>> seal_carried_comments(PreparedCarry& carry,
                                                          std::span<const AttachmentMove> moves,
                                                          std::string_view own_user_id) {
  std::vector<StaleReference> stale;
  std::vector<CarriedComment> written;
  for (CarriedComment& comment : carry.comments) {
    if (comment.under_ring) {
      const auto named = moves_named(comment.content.body.view(), moves);
      // Dropping the comment here keeps it out of `written`, so send_carries does not update a
      // comment that would not change.
      if (named.empty()) continue;
      if (comment.author_user_id != own_user_id) {
        // A comment that names two moved attachments gives two stale references, one for each
        // move.
        for (const AttachmentMove* move : named)
          stale.push_back(
              {comment.task_id, comment.comment_id, comment.author_user_id, move->from, move->to});
        continue;
      }
    }
    // The rewrite must come before the sealing, since the sealed text is what gets sent. Comments
    // opened under the data key arrive here without the author test above.
    comment.content.body = rewrite_attachment_references(comment.content.body.view(), moves);
    TRY_ASSIGN(std::string sealed, records::seal_content_v3(comment.content, carry.key, comment.binding,
                                                            carry.epoch));
    comment.body = {std::move(sealed), carry.resource_id};
    written.push_back(std::move(comment));
  }
  // From here on the carry holds just the comments to be sent, so empty() and send_carries no
  // longer see those left alone.
  carry.comments = std::move(written);
  return stale;
}

nlohmann::json attachment_moves_json(std::span<const AttachmentMove> moves) {
  nlohmann::json list = nlohmann::json::array();
  for (const AttachmentMove& move : moves) list.push_back({{"from", move.from}, {"to", move.to}});
  return list;
}

nlohmann::json stale_references_json(std::span<const StaleReference> stale) {
  nlohmann::json list = nlohmann::json::array();
  for (const StaleReference& reference : stale) {
    list.push_back({{"taskId", reference.task_id},
                    {"commentId", reference.comment_id},
                    {"authorUserId", reference.author_user_id},
                    {"from", reference.from},
                    {"to", reference.to}});
  }
  return list;
}

// Each of the three stages runs over all the carries before the next begins, rather than carry by
// carry, because a comment may name an attachment that belongs to another carry. The first failed
// request ends the call, so no old attachment is removed while an upload or a comment update has
// failed.
Result<void> send_carries(session::Session& session, std::span<const PreparedCarry* const> carries) {
  session::TokenSessionOf tokens(session);
  for (const PreparedCarry* carry : carries) {
    for (const CarriedAttachment& a : carry->attachments) {
      if (a.copy_uploaded) continue;
      TRY(endpoints::upload_task_attachment(tokens, a.task_id, endpoints::k_shared_upload_route,
                                            {.sealed_file = a.sealed_bytes,
                                             .sealed_content = a.sealed_content,
                                             .attachment_id = a.new_id,
                                             .content_type = a.content_type}));
    }
  }
  for (const PreparedCarry* carry : carries)
    for (const CarriedComment& comment : carry->comments)
      TRY(endpoints::update_task_comment(tokens, comment.task_id, comment.comment_id, comment.body));
  // Covers entries marked `copy_uploaded` too, for which this removal is the step that remained.
  for (const PreparedCarry* carry : carries)
    for (const CarriedAttachment& a : carry->attachments)
      TRY(endpoints::delete_task_attachment(tokens, a.task_id, a.old_id));
  return {};
}

}  // namespace korvella::core::sharing
