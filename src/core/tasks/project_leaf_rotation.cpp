/*
 * Builds and sends the one request that gives a project's task a fresh random key. Preparation
 * only reads and seals: it fetches the plan, checks it against the task, loads the project's keys,
 * then seals the new key for the members, the series, the owner and the parent. A failure on that
 * path returns an error before the write, so a half-filled request is not sent. An empty optional
 * in place of a request means there is nothing to do, and the public function turns it into false.
 */
#include "core/tasks/project_leaf_rotation.hpp"

#include <utility>

#include "core/sharing/failed_reads.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/write_route.hpp"
#include "crypto/base64.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/random.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/uuid_v7.hpp"
#include "crypto/wrapped_key.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

using records::ResourceKind;

CliError leaf_rotation_refused(std::string_view text) { return CliError::refused(std::string(text)); }

// An agent member is addressed by its own key and carries no published-key id;
// a user always names the published key the seal is for.
Result<endpoints::LeafMemberKey> member_key(const records::ProjectLeafPlanMember& member, ByteView task_key) {
  // The equality refuses both mismatches: an agent that carries a key id (true == true) and a user
  // without one (false == false).
  if (member.status_version < 0 || member.is_agent == member.member_public_key_id.has_value())
    return std::unexpected(leaf_rotation_refused("the direct task grant roster is invalid"));
  const auto recipient = crypto::decode_base64(member.x25519_public_key);
  if (!recipient) return std::unexpected(leaf_rotation_refused("a direct task recipient key is invalid"));
  TRY_ASSIGN(const Bytes sealed, crypto::seal_box(*recipient, task_key));
  // The key text goes back exactly as the plan gave it, not re-encoded from the decoded bytes, so
  // it matches the plan entry that the seal was made for.
  return endpoints::LeafMemberKey{member.member_user_id,         member.is_agent ? "agent" : "user",
                                  crypto::encode_base64(sealed), member.member_public_key_id,
                                  member.status_version,         member.x25519_public_key};
}

// The series' newest default content, opened with the task's ring and sealed
// again under the new key at its epoch.
Result<endpoints::SeriesBlobWrite> reseal_series(session::Session& session, std::string_view series_id,
                                                 std::string_view resource_id,
                                                 const sharing::ResourceKeyring& task_ring, ByteView task_key,
                                                 std::uint8_t epoch) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_series_blobs(tokens, series_id));
  // This also guards `front()` below, which needs at least one element.
  if (list.blobs.empty())
    return std::unexpected(leaf_rotation_refused(
        "the recurring series content is unavailable; refusing to rotate its task key"));
  // Later entries win ties because of `>=`: for epochs 3, 5, 5 the third blob is taken. The
  // pointer refers into `list`, which must stay alive and unchanged until the last use of
  // `newest`.
  const records::SeriesBlob* newest = &list.blobs.front();
  for (const auto& blob : list.blobs)
    if (blob.key_epoch >= newest->key_epoch) newest = &blob;
  if (newest->resource_id != resource_id)
    return std::unexpected(leaf_rotation_refused("the recurring series sharing route is invalid"));
  const auto sealed = crypto::decode_base64(newest->encrypted_content);
  if (!sealed) return std::unexpected(leaf_rotation_refused("the recurring series content is invalid"));
  // The same binding serves for opening and for sealing again, so the content stays tied to its
  // series while the key and epoch change.
  const std::string binding = crypto::content_aad(crypto::kind::series, series_id);
  const auto plaintext = crypto::open_sealed_blob_by_epoch(*sealed, task_ring, binding);
  if (!plaintext) {
    return std::unexpected(leaf_rotation_refused(
        "the recurring series content could not be opened; refusing to rotate its task key"));
  }
  TRY_ASSIGN(const Bytes resealed, crypto::seal_blob_v3(*plaintext, task_key, binding, epoch));
  return endpoints::SeriesBlobWrite{std::string(series_id), std::string(resource_id), epoch,
                                    crypto::encode_base64(resealed)};
}

// Everything the rotation sends, read and sealed before it is sent; nothing
// when the plan says the key exists already.
Result<std::optional<endpoints::RotateProjectLeafRequest>> prepare_rotation(session::Session& session,
                                                                            ByteView dek,
                                                                            const records::Task& task,
                                                                            std::string_view resource_id) {
  using Prepared = std::optional<endpoints::RotateProjectLeafRequest>;
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto plan, endpoints::get_project_leaf_plan(tokens, task.id));
  const auto child_epoch = sharing::key_epoch_of(plan.proposed_child_key_epoch);
  const auto parent_epoch = sharing::key_epoch_of(plan.parent_key_epoch);
  // The caller's task record may be older than the plan, so both ids must still agree. This comes
  // before the test for an existing key; otherwise a plan for another project could pass as
  // "nothing to do".
  if (plan.task_id != task.id || plan.project_id != task.project_id || !child_epoch || !parent_epoch)
    return std::unexpected(leaf_rotation_refused("the project sharing state changed; reload and try again"));
  if (plan.is_materialized) return Prepared();

  // A project key that could not be read is not a key this account lacks.
  TRY_ASSIGN(const auto project_ring, sharing::keyring_unless_failed_read(session, dek, std::nullopt,
                                                                          ResourceKind::Project, plan.project_id));
  // The wrap below names this exact parent epoch, so another key of the ring cannot stand in: with
  // a plan at epoch 4 and a ring holding 2 and 3, the rotation is refused. The pointer refers into
  // `project_ring`, which has to outlive the wrap.
  const auto* project_key = sharing::key_at(project_ring, *parent_epoch);
  if (project_key == nullptr)
    return std::unexpected(
        leaf_rotation_refused("the current project key is unavailable; refusing to create a task key"));

  // Drawn once per request: members, series, owner and project wrap must all carry the same key,
  // or some readers could not open what others sealed.
  TRY_ASSIGN(const SecretBytes task_key, crypto::random_key());
  endpoints::RotateProjectLeafRequest body;
  body.project_id = plan.project_id;
  body.parent_key_epoch = *parent_epoch;
  body.child_key_epoch = *child_epoch;
  for (const auto& member : plan.direct_members) {
    TRY_ASSIGN(auto sealed, member_key(member, task_key));
    body.direct_member_keys.push_back(std::move(sealed));
  }
  // The task's present ring is needed only to open series content, so without a series this read,
  // and its chance of failing, is avoided. It has to hold the old keys; the new one is not in it.
  if (!plan.recurrence_series_ids.empty()) {
    TRY_ASSIGN(const auto task_ring, sharing::keyring_unless_failed_read(session, dek, plan.project_id,
                                                                         ResourceKind::Task, resource_id));
    for (const auto& series_id : plan.recurrence_series_ids) {
      TRY_ASSIGN(auto blob,
                 reseal_series(session, series_id, resource_id, task_ring, task_key, *child_epoch));
      body.series_blobs.push_back(std::move(blob));
    }
  }
  // For an account that is not the owner, the field keeps its default and no wrap under `dek` is
  // made.
  if (plan.is_owner) {
    TRY_ASSIGN(body.owner_wrapped_rk_dek, crypto::wrap_key(task_key, dek));
  }
  TRY_ASSIGN(body.wrapped_child_key, crypto::wrap_key_v2(task_key, *project_key, resource_id, plan.project_id,
                                                         *parent_epoch, *child_epoch));
  // Each preparation gets its own id, so calling the function again sends a different operation,
  // not a repeat of the first.
  body.operation_id = crypto::new_uuid_v7();
  body.snapshot = plan.snapshot;
  return Prepared(std::move(body));
}

}  // namespace

Result<bool> rotate_project_leaf(session::Session& session, ByteView dek, const records::Task& task,
                                 std::string_view resource_id) {
  TRY_ASSIGN(auto body, sharing::before_writing(prepare_rotation(session, dek, task, resource_id),
                                                task_write_name(task.id)));
  // False means that nothing was sent because the key exists, not that something failed; failures
  // travel in the error side of the result, so callers have to look at both.
  if (!body) return false;
  session::TokenSessionOf tokens(session);
  TRY(endpoints::rotate_project_leaf(tokens, resource_id, *body));
  return true;
}

}  // namespace korvella::core::tasks
