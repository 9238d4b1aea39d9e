/*
 * Builds the request that moves a task with its subtree, re-sealing everything it carries under
 * one key. The member check runs first, then the run's keys are chosen from the key plan and the
 * destination, and the rows, comments, attachments and member grants are all sealed with that one
 * key and epoch. The same key is returned beside the request, so the caller knows what the content
 * is now sealed under. Nothing is sent from here, and any failure drops the half-built request.
 */
#include "core/tasks/move_subtree.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/view/sealed_content.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/grant.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/content_sealing.hpp"
#include "records/sealed_grant.hpp"

namespace korvella::core::tasks {
namespace {

using Kind = MoveKeyPlan::Kind;

// The keys of one run: what the rows are sealed under today, and what every
// re-sealed blob and grant is made with.
struct RunKeys {
  SecretBytes open_key;
  SecretBytes seal_key;
  std::uint8_t seal_epoch = 0;
  bool owns_task_key = false;  // the task keeps (or gets) a key of its own
  bool drops_source_wrap = false;
};

// Picks the key that opens the rows and the key that seals them, which are separate choices. A
// fresh-key plan opens with the account data key, any other with the plan's current key. For
// sealing, an organization destination comes first, whatever the plan's kind; otherwise a kept
// route key means a random key at epoch 0, a fresh key is the plan's new key at epoch 0, and the
// remaining case takes the plan's new key at its new epoch.
Result<RunKeys> choose_keys(const ReencryptInput& in) {
  const MoveKeyPlan& plan = *in.plan;
  RunKeys keys;
  keys.open_key = plan.kind == Kind::fresh_key ? SecretBytes(in.dek.begin(), in.dek.end())
                                               : plan.current_key.value_or(SecretBytes());
  // Set before the organization branch returns, since a rotated task's wrap under the source
  // project has to go in that case too.
  keys.drops_source_wrap = plan.kind == Kind::rotate_route_key;
  if (in.destination && in.destination->is_org) {
    // The organization project's key replaces any key of the task's own.
    keys.seal_key = in.destination->key;
    keys.seal_epoch = in.destination->epoch;
    return keys;
  }
  keys.owns_task_key = true;
  if (plan.kind == Kind::keep_route_key) {
    TRY_ASSIGN(keys.seal_key, crypto::random_key());
    keys.seal_epoch = 0;
  } else {
    keys.seal_key = plan.new_key;
    keys.seal_epoch = plan.kind == Kind::fresh_key ? 0 : plan.new_epoch;
  }
  return keys;
}

// Content the caller has already opened is used as it is; sealed content is opened here first. A
// row with neither is sealed as an empty document. The binding is made from the row's own id,
// which the move does not change, so the same binding serves to open and to seal. The content
// version is passed on unchanged.
Result<endpoints::MoveTaskRow> reseal_row(const SubtreeRow& row, const RunKeys& keys,
                                          const std::string& resource_id) {
  const std::string binding = crypto::content_aad(crypto::kind::task, row.id);
  records::TaskContent content;
  if (row.content) {
    content = *row.content;
  } else if (row.encrypted_content) {
    // Only the open key is tried: a row sealed under anything else is not
    // this subtree's to carry.
    auto state = view::read_sealed_task_content(keys.open_key, row.encrypted_content, binding);
    if (!state.is_opened()) return std::unexpected(unreadable_row(row.id));
    content = *std::move(state).take_document();
  }
  TRY_ASSIGN(auto sealed, records::seal_content_v3(content, keys.seal_key, binding, keys.seal_epoch));
  return endpoints::MoveTaskRow{row.id, std::move(sealed), resource_id, row.content_version};
}

Result<endpoints::MoveAttachmentRow> reseal_attachment(const SubtreeAttachment& a, const RunKeys& keys) {
  TRY_ASSIGN(records::SealedAttachment sealed,
             records::seal_attachment_v3(a.content, a.bytes, keys.seal_key, a.id, keys.seal_epoch));
  // The size is that of the sealed bytes, neither the plain length nor the longer base64 text.
  const auto size = static_cast<std::int64_t>(sealed.bytes.size());
  return endpoints::MoveAttachmentRow{a.id, std::move(sealed.content), crypto::encode_base64(sealed.bytes),
                                      a.content_type, size};
}

// Seals the run's key and the member's role to the member's public key, signed with the account's
// signing key. `in.signer` is read without a check, so it must be set whenever there are members.
Result<endpoints::DirectMemberKey> reseal_grant(const DirectMemberTarget& member, const ReencryptInput& in,
                                                const RunKeys& keys) {
  TRY_ASSIGN(auto sealed, records::seal_grant_for_member(keys.seal_key, member.role, in.task_id,
                                                        member.member_user_id, keys.seal_epoch,
                                                        member.x25519_public_key, in.signer->signing_key));
  return endpoints::DirectMemberKey{in.task_id,
                                    member.member_user_id,
                                    member.member_type,
                                    member.member_public_key_id,
                                    std::move(sealed.sealed_rk),
                                    std::move(sealed.sealed_role),
                                    in.signer->public_key_id,
                                    member.status_version};
}

}  // namespace

std::optional<SecretBytes> move_current_key(const MoveKeyPlan& plan) { return plan.current_key; }

CliError unreadable_row(std::string_view row_id) {
  return CliError::refused(
      fmt::format("could not decrypt task row {} under its current key; refusing to move (would leave the "
                  "shared-project member with unreadable content)",
                  row_id));
}

// Stops the move when members would need the new key but the plan keeps the route key or the
// destination is an organization project. A null destination counts as not an organization.
Result<void> check_member_keys(const MoveKeyPlan& plan, const DestinationKey* destination,
                               const std::vector<DirectMemberTarget>& members) {
  const bool org_destination = destination && destination->is_org;
  if ((plan.kind == Kind::keep_route_key || org_destination) && !members.empty())
    return std::unexpected(
        CliError::refused("an organization project move cannot carry direct task-member keys"));
  return {};
}

Result<ResealedMove> reencrypt_task_rows(const ReencryptInput& in) {
  const bool org_destination = in.destination && in.destination->is_org;
  // Checked before a key is made or a row is sealed.
  TRY(check_member_keys(*in.plan, in.destination, *in.members));
  TRY_ASSIGN(const RunKeys keys, choose_keys(in));

  endpoints::MoveTaskWithCryptoRequest body;
  body.project_id = in.destination_project_id;
  body.project_section_id = in.section_id;
  body.workflow_state_id = in.workflow_state_id;
  body.operation_id = in.operation_id;
  // The owner's copy of the task key, wrapped under the data key. It is left out for an
  // organization destination, where the sealing key belongs to the project.
  if (keys.owns_task_key) {
    TRY_ASSIGN(auto wrapped, crypto::wrap_key(keys.seal_key, in.dek));
    body.resource_keys.push_back({in.task_id, std::move(wrapped), keys.seal_epoch});
  }
  if (keys.drops_source_wrap) body.delete_wraps.push_back({in.source_project_id, in.task_id});

  // The resource whose key seals the rows: the project for an organization destination, the task
  // itself otherwise. Each row of the subtree names it, child tasks included.
  const std::string row_resource = org_destination ? in.destination_project_id : in.task_id;
  for (const auto& row : in.subtree->rows) {
    TRY_ASSIGN(auto sealed, reseal_row(row, keys, row_resource));
    body.task_rows.push_back(std::move(sealed));
  }
  for (const auto& comment : in.subtree->comments) {
    TRY_ASSIGN(auto sealed, records::seal_content_v3(comment.content, keys.seal_key,
                                                    crypto::content_aad(crypto::kind::comment, comment.id),
                                                    keys.seal_epoch));
    // The comment's earlier sealed text goes along with the new one.
    body.comments.push_back({comment.id, std::move(sealed), comment.encrypted_content});
  }
  for (const auto& attachment : in.subtree->attachments) {
    TRY_ASSIGN(auto sealed, reseal_attachment(attachment, keys));
    body.attachments.push_back(std::move(sealed));
  }
  // Gives a shared project's members their way to the task key. The two epochs differ in meaning:
  // with a project key at epoch 3 and a new task key at epoch 0, the wrap records 3 for the key
  // that wraps and 0 for the key inside. Without a destination key no wrap is added.
  if (in.destination && !org_destination) {
    TRY_ASSIGN(auto wrapped,
               crypto::wrap_key_v2(keys.seal_key, in.destination->key, in.task_id, in.destination_project_id,
                                   in.destination->epoch, keys.seal_epoch));
    body.upsert_wraps.push_back(
        {in.destination_project_id, in.task_id, std::move(wrapped), in.destination->epoch, keys.seal_epoch});
  }
  for (const auto& member : *in.members) {
    TRY_ASSIGN(auto sealed, reseal_grant(member, in, keys));
    body.direct_member_keys.push_back(std::move(sealed));
  }
  // Must match what the rows were sealed with: the same resource, epoch and key.
  MovedKey sealed_under{org_destination ? records::ResourceKind::Project : records::ResourceKind::Task,
                        row_resource, keys.seal_epoch, keys.seal_key};
  return ResealedMove{std::move(body), std::move(sealed_under)};
}

}  // namespace korvella::core::tasks
