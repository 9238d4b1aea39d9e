#include "core/sharing/share_project.hpp"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

#include "core/sharing/carried_content.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/key_recovery_cache.hpp"
#include "core/sharing/own_sharing_identity.hpp"
#include "core/sharing/project_names.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/sharing/rekey_batch.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/sharing/revoke_grant.hpp"
#include "core/sharing/share_task.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "core/sharing/task_owners.hpp"
#include "core/sharing/unnoted_first_key.hpp"
#include "core/trust/minted_keys.hpp"
#include "crypto/random.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/read_materials.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/sharing_identity.hpp"
#include "endpoints/task_listing.hpp"
#include "records/sealed_grant.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

using records::ResourceKind;

constexpr std::string_view k_name_refusal =
    "could not prepare the shared project name (a nameless/Inbox project, or the name does not decrypt on this "
    "device); share it from the web or rename it once and retry";

// One grant listing, one sharing secret and one batched read of the key
// materials of the project and every task, shared by all the recoveries of
// the share: no request and no key derivation is repeated per task.
Result<KeyRecovery> prefetch_keys(session::Session& session, const ShareableProject& shareable) {
  auto secret = session_sharing_secret(session);
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto grants, endpoints::list_share_grants(tokens));
  KeyRecovery recovery = new_key_recovery(session, session.dek, secret ? std::move(*secret) : std::nullopt,
                                          std::move(grants.grants), KeyUse::seal);
  std::vector<std::string> ids{shareable.project.id};
  std::vector<ResourceName> asked{{ResourceKind::Project, shareable.project.id}};
  for (const auto& task : shareable.tasks) {
    ids.push_back(task.id);
    asked.emplace_back(ResourceKind::Task, task.id);
  }
  TRY_ASSIGN(auto materials, endpoints::fetch_read_materials(tokens, ids, {}));
  file_read_materials(recovery.cache, std::move(materials), asked, {});
  return recovery;
}

// What one task contributes: its key, whether that key is new, its rows,
// comments and attachments sealed under it, and its wrap under the project key.
struct TaskShare {
  std::string task_id;
  KeyAtEpoch key;
  std::optional<std::string> new_owner_copy;  // set when the key was minted here
  std::optional<KeyOfItsOwn> own_key;         // set when a served key is moved past
  PreparedRekey rows;
  PreparedCarry carry;
  records::ResourceKeyWrap wrap;
};

// A row written in the project before this share (an organization project's
// task made here) is sealed under the project's key, which `project_ring`
// opens. None for another member's task that has no key of its own: only its
// owner can give it one, and it stays under the project's key.
Result<std::optional<TaskShare>> prepare_task(KeyRecovery& recovery, const records::Task& task,
                                              std::span<const SubtreeRow> rows,
                                              const ResourceKeyring& project_ring,
                                              const KeyAtEpoch& project_key) {
  const std::uint8_t project_epoch = project_key.epoch;
  const ByteView dek = recovery.dek;
  TaskShare share;
  share.task_id = task.id;
  const auto read = recovery.cache.owner_epochs.find({ResourceKind::Task, task.id});
  TRY_ASSIGN(share.own_key,
             key_of_its_own(recovery.session, task,
                            read == recovery.cache.owner_epochs.end() ? nullptr : &read->second));
  ResourceKeyring ring;
  if (!share.own_key) {
    TRY_ASSIGN(ring, load_epoch_keyring(recovery, ResourceKind::Task, task.id, false));
  }
  // A task a member wrote has a key of the member's: the owner reaches it
  // through its wrap under the project key.
  if (!share.own_key && ring.empty()) {
    TRY_ASSIGN(ring, resolve_resource_keyring(recovery, task.project_id, ResourceKind::Task, task.id));
  }
  if (share.own_key) {
    share.key = {SecretBytes(share.own_key->key.key), share.own_key->key.epoch};
    TRY_ASSIGN(share.rows, prepare_rekey(rows, dek, task.id, share.key.key, share.key.epoch, &project_ring));
  } else if (auto current = current_key(ring)) {
    share.key = std::move(*current);
    if (!all_rows_under(rows, task.id)) {
      TRY_ASSIGN(share.rows, prepare_rekey(rows, dek, task.id, share.key.key, share.key.epoch, &project_ring));
    }
  } else {
    TRY_ASSIGN(const bool stays, stays_under_project_key(recovery.session, task));
    if (stays) return std::optional<TaskShare>();
    TRY(refuse_unrecovered_key(rows, task.id));
    TRY_ASSIGN(share.key.key, crypto::random_key());
    share.key.epoch = 0;
    TRY_ASSIGN(share.rows, prepare_rekey(rows, dek, task.id, share.key.key, 0, &project_ring));
    TRY_ASSIGN(share.new_owner_copy, crypto::wrap_key(share.key.key, dek));
  }
  TRY_ASSIGN(share.carry,
             prepare_carry(recovery.session, dek, rows, ring, task.id, share.key.key, share.key.epoch));
  TRY_ASSIGN(std::string wrapped, crypto::wrap_key_v2(share.key.key, project_key.key, task.id, task.project_id,
                                                      project_epoch, share.key.epoch));
  share.wrap = {task.id, std::move(wrapped), project_epoch, share.key.epoch};
  return std::optional(std::move(share));
}

// The writes of a share, in order. The names go right after the project key:
// a stop between the two would leave the owner's project and sections
// unnamed, since a shared project's names open only under its key.
//
// Each key the service takes is noted as made in `minted`, which the caller
// commits whether the writes end or stop.
Result<void> write_project_share(session::Session& session, trust::TrustState& minted,
                                 const records::Project& project, const ResourceKeyring& ring,
                                 const KeyAtEpoch& project_key, bool first_share,
                                 std::vector<TaskShare>& tasks) {
  const ByteView dek = session.dek;
  session::TokenSessionOf tokens(session);
  if (first_share) {
    TRY_ASSIGN(const std::string wrapped, crypto::wrap_key(project_key.key, dek));
    TRY(endpoints::put_project_key(tokens, project.id, wrapped, 0));
    trust::note_taken_key(minted, ResourceKind::Project, project.id, 0, project_key.key);
  }
  TRY(rekey_project_names(std::nullopt, session, dek, project, ring, project_key));
  std::vector<PreparedRekey> rekeys;
  endpoints::PutResourceWrapsRequest wraps;
  for (auto& task : tasks) {
    if (task.new_owner_copy) {
      TRY(endpoints::put_task_key(tokens, task.task_id, *task.new_owner_copy, 0));
      trust::note_taken_key(minted, ResourceKind::Task, task.task_id, 0, task.key.key);
    }
    if (!task.rows.empty()) rekeys.push_back(std::move(task.rows));
    wraps.items.push_back(std::move(task.wrap));
  }
  TRY(send_rekey(session, rekeys));
  std::vector<const PreparedCarry*> carries;
  for (const auto& task : tasks) carries.push_back(&task.carry);
  TRY(send_carries(session, carries));
  if (!wraps.items.empty()) TRY(endpoints::put_resource_wraps(tokens, project.id, wraps));
  return {};
}

}  // namespace

Result<ShareableProject> resolve_shareable_project(session::Session& session, std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto projects, endpoints::list_projects(tokens));
  ShareableProject shareable;
  bool found = false;
  for (auto& project : projects) {
    if (project.id == project_id) {
      shareable.project = std::move(project);
      found = true;
      break;
    }
  }
  if (!found) return std::unexpected(CliError::refused(fmt::format("no project {} you can share", project_id)));
  TRY_ASSIGN(auto tasks,
             endpoints::list_all_tasks(tokens, [](const records::Task&, const records::Task&) { return false; }));
  for (auto& task : tasks) {
    if (task.project_id != project_id || task.parent_task_id) continue;
    TRY_ASSIGN(auto rows, collect_task_subtree(session, task));
    TRY(refuse_recurring_share(rows));
    shareable.subtrees.push_back(std::move(rows));
    shareable.tasks.push_back(std::move(task));
  }
  return shareable;
}

Result<OpOutcome> create_project_grant(session::Session& session, const ShareableProject& shareable,
                                       const GrantRecipient& recipient, ShareRole role) {
  const records::Project& project = shareable.project;
  if (!project.encrypted_content || project.encrypted_content->empty())
    return std::unexpected(CliError::refused(std::string(k_name_refusal)));
  const ByteView dek = session.dek;
  StopBeforeWriting what{fmt::format("the share of project {}", project.id)};
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const endpoints::SharingSigner signer, ensure_own_sharing_identity(session, what));
  TRY(before_writing(finish_pending_advance(session, project.id), what));
  TRY_ASSIGN(KeyRecovery recovery, before_writing(prefetch_keys(session, shareable), what));

  TRY_ASSIGN(auto own_key, before_writing(key_of_its_own(session, project), what));
  ResourceKeyring ring;
  if (own_key) {
    insert_key(ring, own_key->key.epoch, SecretBytes(own_key->key.key));
  } else {
    TRY_ASSIGN(
        ring, before_writing(
                  resolve_resource_keyring(recovery, std::nullopt, ResourceKind::Project, project.id), what));
  }
  KeyAtEpoch project_key;
  const bool first_share = ring.empty();
  if (first_share) {
    TRY_ASSIGN(project_key.key, crypto::random_key());
    insert_key(ring, 0, SecretBytes(project_key.key));
  } else {
    project_key = *current_key(ring);
  }
  // Checked before any write: a project whose name this device cannot read
  // would otherwise be left with a stored key and wraps but no grant.
  const auto name = open_project_name(project, dek, ring);
  if (!name) return std::unexpected(CliError::refused(std::string(k_name_refusal)));

  std::vector<TaskShare> tasks;
  tasks.reserve(shareable.tasks.size());
  for (std::size_t i = 0; i < shareable.tasks.size(); ++i) {
    TRY_ASSIGN(
        std::optional<TaskShare> task,
        before_writing(prepare_task(recovery, shareable.tasks[i], shareable.subtrees[i], ring, project_key),
                       what));
    if (task) tasks.push_back(std::move(*task));
  }
  // A comment of one task may name an attachment of another: every comment
  // is sealed with the moves of the whole project.
  std::vector<const PreparedCarry*> carries;
  for (const auto& task : tasks) carries.push_back(&task.carry);
  const std::vector<AttachmentMove> moves = attachment_moves(carries);
  std::vector<StaleReference> stale;
  for (auto& task : tasks) {
    TRY_ASSIGN(auto named, seal_carried_comments(task.carry, moves, signer.user_id));
    stale.insert(stale.end(), std::make_move_iterator(named.begin()), std::make_move_iterator(named.end()));
  }
  TRY_ASSIGN(auto epoch_keys, seal_epoch_keys(ring, recipient.x25519_public_key, recipient.member_public_key_id));
  std::optional<std::string> sealed_label;
  if (!name->empty()) {
    TRY_ASSIGN(sealed_label, records::seal_label_payload(name->view(), recipient.x25519_public_key));
  }
  TRY_ASSIGN(auto sealed, records::seal_grant_for_member(project_key.key, view::share_role_name(role), project.id,
                                                        recipient.member_id, project_key.epoch,
                                                        recipient.x25519_public_key, signer.signing_key));
  const records::ShareGrant* existing = find_live_grant(recovery.grants, project.id, "project", recipient);

  // What the share's key recovery learnt, and every key it minted (pending
  // until the service takes it), is kept before its first write: a folder
  // where that cannot be written stops the share here.
  if (first_share)
    TRY(trust::note_pending_key(recovery.trust, ResourceKind::Project, project.id, 0, project_key.key));
  for (const auto& task : tasks) {
    if (task.new_owner_copy)
      TRY(trust::note_pending_key(recovery.trust, ResourceKind::Task, task.task_id, 0, task.key.key));
  }
  TRY(recovery.trust.commit());
  // Each advance past a served key is its own refusal, sent before the
  // share's other writes.
  if (own_key) TRY(send_key_of_its_own(session, ResourceKind::Project, project.id, *own_key));
  for (const auto& task : tasks) {
    if (task.own_key) TRY(send_key_of_its_own(session, ResourceKind::Task, task.task_id, *task.own_key));
  }

  // Every write from here on is kept when a later one fails; the same share
  // run again finds the stored keys and finishes. Failing to note a key the
  // service took takes nothing back: its pending note stays, and the next
  // command that meets the key notes it.
  auto written = write_project_share(session, recovery.trust, project, ring, project_key, first_share, tasks);
  (void)recovery.trust.commit(trust::IfUnwritable::tell);
  if (!written) return std::unexpected(half_shared("project", project.id, written.error()));
  const auto shared = [&](const records::ShareGrant& grant) {
    nlohmann::json result = grant_result(grant, role, project_key.epoch, recipient, tasks.size());
    result["carriedAttachments"] = attachment_moves_json(moves);
    result["staleReferences"] = stale_references_json(stale);
    return OpOutcome::applied(std::move(result));
  };
  if (existing) {
    TRY(refuse_other_role(*existing, "project", role));
    return shared(*existing);
  }
  const endpoints::CreateGrantRequest body =
      grant_request(recipient, std::move(sealed), signer.public_key_id, project_key.epoch, role, std::move(sealed_label),
                    std::move(epoch_keys));
  auto grant = endpoints::create_project_grant(tokens, project.id, body);
  if (!grant) return std::unexpected(half_shared("project", project.id, grant.error()));
  return shared(*grant);
}

Result<OpOutcome> share_project(session::Session& session, std::string_view project_id, const ShareTarget& target,
                                ShareRole role) {
  TRY(check_share_target(target));
  const std::string what = fmt::format("the share of project {}", project_id);
  TRY_ASSIGN(const ShareableProject shareable, before_writing(resolve_shareable_project(session, project_id), what));
  TRY_ASSIGN(const GrantRecipient recipient, before_writing(resolve_recipient(session, target), what));
  return create_project_grant(session, shareable, recipient, role);
}

}  // namespace korvella::core::sharing
