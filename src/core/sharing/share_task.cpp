/*
 * Shares one task in two phases: a preparation that reads, opens and seals everything into one
 * struct, then a sending phase that works from that struct. The task's key is a replacement for a
 * served one, the served one itself, or a new one minted at epoch 0, and that choice decides which
 * writes are needed. They go out in a fixed order: key, rows, carried content, and the grant last.
 * A repeated share skips what is already in place and keeps a live grant it finds. The smaller
 * functions build grant bodies, previews and results from values handed to them.
 */
#include "core/sharing/share_task.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/sharing/carried_content.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/sharing/project_door.hpp"
#include "core/sharing/rekey_batch.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/task_owners.hpp"
#include "core/sharing/unnoted_first_key.hpp"
#include "core/trust/minted_keys.hpp"
#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_identity.hpp"
#include "records/sealed_grant.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

// The outcome is a refused error whatever kind the cause was; the cause survives only as text
// inside the parentheses.
CliError half_shared(std::string_view kind_word, std::string_view id, const CliError& cause) {
  return CliError::refused(fmt::format("{} {} is half shared ({}); run the same share again to finish it",
                                       kind_word, id, cause.display()));
}

const records::ShareGrant* find_live_grant(std::span<const records::ShareGrant> grants,
                                           std::string_view resource_id, std::string_view kind_word,
                                           const GrantRecipient& recipient) {
  // Any kind other than an own agent counts as a user. The comparison below uses the resolved
  // member id, never the email.
  const std::string_view member_type = recipient.kind == GrantRecipient::Kind::own_agent ? "agent" : "user";
  // The first match in listing order wins, whatever its role, so callers compare roles through
  // `refuse_other_role`. The returned pointer refers into `grants` and must not outlive it.
  for (const auto& grant : grants) {
    if (grant.resource_id == resource_id && grant.resource_kind == kind_word &&
        grant.direction == "outgoing" && (grant.status == "accepted" || grant.status == "pending") &&
        grant.member_type == member_type && grant.member_user_id == recipient.member_id)
      return &grant;
  }
  return nullptr;
}

Result<void> refuse_other_role(const records::ShareGrant& grant, std::string_view kind_word, ShareRole role) {
  // The held role is worked out from the grant's two rights flags, so it is what the service
  // enforces that gets compared.
  const ShareRole held = view::role_of_flags(grant.can_write, grant.can_comment);
  if (held == role) return {};
  return std::unexpected(CliError::refused(
      fmt::format("this {} is already shared with that member as {} (grant {}); change the role with "
                  "`korvella share role {} {}`",
                  kind_word, view::share_role_name(held), grant.id, grant.id, view::share_role_name(role))));
}

nlohmann::json share_preview(std::string_view id_key, std::string_view id, ShareRole role, std::string_view note,
                             ShareTarget::Kind kind, std::string_view grantee) {
  nlohmann::json preview = {{id_key, id}, {"note", note}, {"role", view::share_role_name(role)}};
  preview[kind == ShareTarget::Kind::member_email ? "memberEmail" : "memberAgentId"] = grantee;
  return preview;
}

Result<std::optional<std::vector<endpoints::GrantEpochKey>>> seal_epoch_keys(
    const ResourceKeyring& ring, ByteView member_public_key, const std::optional<std::string>& member_public_key_id) {
  // An empty ring is a success holding no list, which is distinct from an error and from an empty
  // list.
  if (ring.empty()) return std::optional<std::vector<endpoints::GrantEpochKey>>();
  std::vector<endpoints::GrantEpochKey> keys;
  for (const auto& [epoch, key] : ring) {
    // Each key is sealed on its own to the same public key, so a ring with epochs 0, 1 and 2 gives
    // three entries. One failure drops the whole list, and no partial set is returned.
    TRY_ASSIGN(std::string sealed, crypto::seal_box_base64(key, member_public_key));
    keys.push_back({epoch, std::move(sealed), member_public_key_id});
  }
  return std::optional(std::move(keys));
}

nlohmann::json grant_result(const records::ShareGrant& grant, ShareRole role, std::uint8_t epoch,
                            const GrantRecipient& recipient, std::optional<std::uint64_t> task_wraps) {
  // The member carries an agent id only for an own agent; for an email grantee it stays at its
  // defaults.
  view::GrantMember member;
  if (recipient.kind == GrantRecipient::Kind::own_agent) member.agent_id = recipient.email_or_agent_id;
  nlohmann::json result = view::share_grant_view(grant, role, epoch, member, task_wraps);
  result["recipientKeyFingerprint"] = recipient.fingerprint;
  result["recipientFirstSeen"] = recipient.first_seen;
  return result;
}

namespace {

// Everything a task share writes, read, opened and sealed before its first
// write: a row that cannot be read is refused, and a read that fails stops
// the share, while nothing has changed yet.
struct PreparedTaskGrant {
  // The key and epoch that the rows, the carried content and the grant are all sealed with.
  KeyAtEpoch key;
  std::optional<std::string> owner_copy;  // set when the key is minted here
  std::optional<KeyOfItsOwn> own_key;     // set when a served key is moved past
  PreparedRekey moved_rows;
  PreparedCarry carry;
  std::vector<AttachmentMove> moves;  // the attachments the carry gives new ids
  std::vector<StaleReference> stale;  // others' comments that name one of them
  endpoints::CreateGrantRequest body;
  std::optional<records::ShareGrant> existing;  // the grantee's grant from an earlier run

  // True when something has to be sent ahead of the grant request, which makes a later failure a
  // half-finished share. `own_key` counts because it has already been sent by the time this is
  // asked.
  bool writes_first() const { return owner_copy || own_key || !moved_rows.empty() || !carry.empty(); }
};

Result<PreparedTaskGrant> prepare_task_grant(session::Session& session, const records::Task& task,
                                             std::span<const SubtreeRow> rows,
                                             const GrantRecipient& recipient, ShareRole role,
                                             StopBeforeWriting& what) {
  const ByteView dek = session.dek;
  session::TokenSessionOf tokens(session);
  // The signer is used twice below: its key signs the role, and its user id goes into the sealing
  // of carried comments.
  TRY_ASSIGN(const endpoints::SharingSigner signer, ensure_own_sharing_identity(session, what));
  // Runs before any key is looked up, so the lookups below see the state it leaves.
  TRY(finish_pending_advance(session, task.id));
  TRY_ASSIGN(const records::GrantList grants, endpoints::list_share_grants(tokens));
  TRY_ASSIGN(auto own_key, key_of_its_own(session, task));
  std::optional<KeyAtEpoch> current;
  // When the task moves to a key of its own, the served key is not recovered and `current` stays
  // empty. The steps after the branches rely on that.
  if (!own_key) {
    TRY_ASSIGN(current, recover_resource_key(session, dek, records::ResourceKind::Task, task.id));
  }

  std::optional<std::string> sealed_label;
  // Opened only to get the title for the label. Content that does not open, or an empty title,
  // leaves the label unset and does not stop the share here. It has to run before `current` gives
  // up its key below.
  const auto content =
      open_task_content(task, dek, current ? std::optional<ByteView>(current->key) : std::nullopt);
  if (content && !content->title.empty()) {
    TRY_ASSIGN(sealed_label, records::seal_label_payload(content->title.view(), recipient.x25519_public_key));
  }

  PreparedTaskGrant prepared;
  // Filled from the held epochs only when a served key was recovered; in the other two cases it
  // stays empty until the chosen key is added, and the grantee gets that single epoch.
  ResourceKeyring ring;
  if (own_key) {
    // The bytes are copied before `own_key` is moved, because `create_task_grant` still needs the
    // whole of it for sending.
    prepared.key = {SecretBytes(own_key->key.key), own_key->key.epoch};
    prepared.own_key = std::move(own_key);
    TRY_ASSIGN(prepared.moved_rows, prepare_rekey(rows, dek, task.id, prepared.key.key, prepared.key.epoch));
  } else if (current) {
    // Every epoch goes to the grantee, so that what was written before a
    // revocation opens for them too: a ring that was not read is an error.
    TRY_ASSIGN(ring, load_resource_keyring(session, dek, std::nullopt, records::ResourceKind::Task, task.id));
    // Moving the value out leaves the optional engaged, so the `!current` test further down still
    // reads as false.
    prepared.key = std::move(*current);
    // The current epoch is put in as well, so the sealed copies cover the key that the grant
    // itself names.
    insert_key(ring, prepared.key.epoch, SecretBytes(prepared.key.key));
    TRY(warn_of_lost_door(session, task, ring));
    // Rows already under this task need no new sealing, so a repeated share leaves `moved_rows`
    // empty. Otherwise the full row list is prepared, not just the rows outside it.
    if (!all_rows_under(rows, task.id)) {
      TRY_ASSIGN(prepared.moved_rows, prepare_rekey(rows, dek, task.id, prepared.key.key, prepared.key.epoch));
    }
  } else {
    // The first share. This check must pass before a key is minted, so a refusal leaves no new key
    // behind.
    TRY(refuse_task_key_not_ours(session, task, rows));
    TRY_ASSIGN(prepared.key.key, crypto::random_key());
    prepared.key.epoch = 0;
    TRY_ASSIGN(prepared.moved_rows, prepare_rekey(rows, dek, task.id, prepared.key.key, 0));
    // The owner's copy of the new key, wrapped under the account's own key. Its presence later
    // tells the sending phase to note the key as pending and store it.
    TRY_ASSIGN(prepared.owner_copy, crypto::wrap_key(prepared.key.key, dek));
  }
  TRY_ASSIGN(prepared.carry,
             prepare_carry(session, dek, rows, ring, task.id, prepared.key.key, prepared.key.epoch));
  const PreparedCarry* const carries[] = {&prepared.carry};
  prepared.moves = attachment_moves(carries);
  // The moves must be known first, since comments are sealed with the attachments' new ids at
  // hand.
  TRY_ASSIGN(prepared.stale, seal_carried_comments(prepared.carry, prepared.moves, signer.user_id));
  // Added only after the carry was prepared: until then the ring held just the keys older content
  // may be under. A recovered key is already in it.
  if (!current) insert_key(ring, prepared.key.epoch, SecretBytes(prepared.key.key));

  TRY_ASSIGN(auto epoch_keys, seal_epoch_keys(ring, recipient.x25519_public_key, recipient.member_public_key_id));
  TRY_ASSIGN(auto sealed, records::seal_grant_for_member(prepared.key.key, view::share_role_name(role), task.id,
                                                        recipient.member_id, prepared.key.epoch,
                                                        recipient.x25519_public_key, signer.signing_key));
  // Copied, because the pointer refers into the local grant listing, which is gone once this
  // function returns.
  if (const auto* existing = find_live_grant(grants.grants, task.id, "task", recipient)) prepared.existing = *existing;
  prepared.body = grant_request(recipient, std::move(sealed), signer.public_key_id, prepared.key.epoch, role,
                                std::move(sealed_label), std::move(epoch_keys));
  return prepared;
}

}  // namespace

Result<OpOutcome> create_task_grant(session::Session& session, const records::Task& task,
                                    std::span<const SubtreeRow> rows, const GrantRecipient& recipient,
                                    ShareRole role) {
  StopBeforeWriting what{fmt::format("the share of task {}", task.id)};
  TRY_ASSIGN(PreparedTaskGrant prepared,
             before_writing(prepare_task_grant(session, task, rows, recipient, role, what), what));
  // A key minted here waits as pending until the service takes it: a folder
  // where that cannot be written stops the share before its first request.
  trust::TrustState minted(session);
  if (prepared.owner_copy) {
    TRY(trust::note_pending_key(minted, records::ResourceKind::Task, task.id, 0, prepared.key.key));
    TRY(minted.commit());
  }
  // Its own refusal: nothing has been sent before it.
  if (prepared.own_key)
    TRY(send_key_of_its_own(session, records::ResourceKind::Task, task.id, *prepared.own_key));
  session::TokenSessionOf tokens(session);
  // The result names every attachment the share moved to a new id.
  const auto shared = [&](const records::ShareGrant& grant) {
    nlohmann::json result = grant_result(grant, role, prepared.key.epoch, recipient, std::nullopt);
    result["carriedAttachments"] = attachment_moves_json(prepared.moves);
    result["staleReferences"] = stale_references_json(prepared.stale);
    return OpOutcome::applied(std::move(result));
  };
  // Run as a lambda so that a failing step returns here, where it can be reworded, instead of
  // leaving the outer function. The key goes first: rows sealed under a key the service never
  // stored could not be opened from its copy. The grant goes last, so the grantee is admitted once
  // the content is in place.
  auto written = [&]() -> Result<OpOutcome> {
    if (prepared.owner_copy) {
      TRY(endpoints::put_task_key(tokens, task.id, *prepared.owner_copy, 0));
      // Failing to note it takes nothing back: the pending note stays, and the
      // next command that meets the key notes it.
      trust::note_taken_key(minted, records::ResourceKind::Task, task.id, 0, prepared.key.key);
      (void)minted.commit(trust::IfUnwritable::tell);
    }
    TRY(send_rekey(session, std::span<const PreparedRekey>(&prepared.moved_rows, 1)));
    const PreparedCarry* const carries[] = {&prepared.carry};
    TRY(send_carries(session, carries));
    // The body prepared for a new grant goes unused here, and the result describes the grant as it
    // was listed before the writes.
    if (prepared.existing) return shared(*prepared.existing);
    TRY_ASSIGN(const records::ShareGrant grant, endpoints::create_task_grant(tokens, task.id, prepared.body));
    return shared(grant);
  }();
  // If nothing was due before the grant, its error is passed on unchanged, as there is no partial
  // work to finish.
  if (!written && prepared.writes_first()) return std::unexpected(half_shared("task", task.id, written.error()));
  // Checked after the writes on purpose of order: with a commenter grant, a repeated share as
  // editor still finishes the remaining steps, then is refused with the command that changes the
  // role.
  if (prepared.existing) TRY(refuse_other_role(*prepared.existing, "task", role));
  return written;
}

endpoints::CreateGrantRequest grant_request(const GrantRecipient& recipient, records::SealedGrantTexts sealed,
                                            std::string_view role_signer_public_key_id, std::uint8_t epoch,
                                            ShareRole role, std::optional<std::string> sealed_label,
                                            std::optional<std::vector<endpoints::GrantEpochKey>> epoch_keys) {
  // These flags come from `role`, while the signed role is already inside `sealed`; callers must
  // use the same role for both.
  const auto flags = role_flags_of(role);
  endpoints::CreateGrantRequest body;
  // The recipient's kind decides which of the two member fields is set; the other stays unset.
  if (recipient.kind == GrantRecipient::Kind::member_email) body.member_email = recipient.email_or_agent_id;
  if (recipient.kind == GrantRecipient::Kind::own_agent) body.member_agent_id = recipient.email_or_agent_id;
  body.sealed_rk = std::move(sealed.sealed_rk);
  body.sealed_role = std::move(sealed.sealed_role);
  body.role_signer_public_key_id = std::string(role_signer_public_key_id);
  body.key_epoch = epoch;
  body.can_write = flags.can_write;
  body.can_comment = flags.can_comment;
  body.sealed_label = std::move(sealed_label);
  body.member_public_key_id = recipient.member_public_key_id;
  body.epoch_keys = std::move(epoch_keys);
  return body;
}

Result<OpOutcome> share_task(session::Session& session, std::string_view task_id, const ShareTarget& target,
                             ShareRole role) {
  // The target is checked before any request, and the task before the recipient, so a task that is
  // refused never causes a recipient lookup.
  TRY(check_share_target(target));
  const std::string what = fmt::format("the share of task {}", task_id);
  TRY_ASSIGN(const ShareableTask shareable, before_writing(check_task_shareable(session, task_id), what));
  TRY_ASSIGN(const GrantRecipient recipient, before_writing(resolve_recipient(session, target), what));
  return create_task_grant(session, shareable.task, shareable.rows, recipient, role);
}

}  // namespace korvella::core::sharing
