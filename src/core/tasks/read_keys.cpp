/*
 * Loads the key rings that can open a task's content, comments and series defaults, and opens the
 * current content with them. The view and comment readers treat a ring that did not load as having
 * no keys, while the series and content functions let the caller choose whether a failed read
 * becomes an error. The keys passed to the content function are built beforehand, and it turns to
 * the project's ring only when they do not open the content.
 */
#include "core/tasks/read_keys.hpp"

#include <utility>

#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/write_route.hpp"
#include "core/view/sealed_content.hpp"
#include "core/view/task_content_readers.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

// With `no_keys` the plain ring is returned as a success, so the caller sees only which keys
// arrived, not whether a read failed.
Result<sharing::ResourceKeyring> task_keyring(session::Session& session, ByteView dek,
                                              std::optional<std::string_view> parent_id, records::ResourceKind kind,
                                              std::string_view resource_id, FailedKeyRead failed) {
  if (failed == FailedKeyRead::returned)
    return sharing::keyring_unless_failed_read(session, dek, parent_id, kind, resource_id);
  return sharing::resource_keyring(session, dek, parent_id, kind, resource_id);
}

}  // namespace

view::ViewKeys read_keys_for_task(session::Session& session, ByteView dek, const records::Task& task) {
  if (!task.resource_id || !task.resource_kind) return view::new_view_keys();
  auto ring =
      sharing::resource_keyring(session, dek, task.project_id, *task.resource_kind, *task.resource_id);
  if (ring.empty()) return view::new_view_keys();
  view::ResourceKeyMap rings;
  rings.emplace(std::pair{*task.resource_kind, *task.resource_id}, std::move(ring));
  return view::view_keys_from_resource_keys(std::move(rings));
}

// The result holds zero, one or two rings. If the task's own ring is empty but the project's
// loads, the project's ring comes first, so a position in the list does not tell whose ring it is.
std::vector<sharing::ResourceKeyring> read_keys_for_comments(session::Session& session, ByteView dek,
                                                             const records::Task& task) {
  std::vector<sharing::ResourceKeyring> rings;
  if (!task.resource_id || !task.resource_kind) return rings;
  auto own = sharing::resource_keyring(session, dek, task.project_id, *task.resource_kind, *task.resource_id);
  if (!own.empty()) rings.push_back(std::move(own));
  if (*task.resource_kind != records::ResourceKind::Task) return rings;
  // What was written while the task waited for a key of its own is sealed
  // under its project's key, and stays so once the task has one: only each
  // comment's author could seal it again.
  const auto project =
      task.org_id ? std::optional(task.project_id) : distinct_project_resource(task, *task.resource_id);
  // A task with an organization takes its project id directly; otherwise the project counts only
  // if it is a resource distinct from the task's own.
  if (!project) return rings;
  auto project_ring =
      sharing::resource_keyring(session, dek, std::nullopt, records::ResourceKind::Project, *project);
  if (!project_ring.empty()) rings.push_back(std::move(project_ring));
  return rings;
}

Result<view::ViewKeys> read_keys_for_series(session::Session& session, ByteView dek,
                                            std::string_view resource_id,
                                            const std::optional<sharing::KeyAtEpoch>& fallback,
                                            const records::Task& task, FailedKeyRead failed) {
  if (!task.resource_kind) return view::new_view_keys();
  const auto parent = distinct_project_resource(task, resource_id);
  std::optional<std::string_view> parent_id;
  if (parent) parent_id = *parent;
  TRY_ASSIGN(auto ring, task_keyring(session, dek, parent_id, *task.resource_kind, resource_id, failed));
  // The fallback fills an empty ring only. A ring holding epoch 2 is used as it is, even if the
  // fallback is for epoch 3.
  if (ring.empty() && fallback) sharing::insert_key(ring, fallback->epoch, fallback->key);

  view::SeriesBlobMap series;
  if (task.recurrence_series_id) {
    session::TokenSessionOf tokens(session);
    TRY_ASSIGN(auto list, endpoints::list_series_blobs(tokens, *task.recurrence_series_id));
    // Indexing the map creates an entry, so this test keeps a series without blobs from appearing
    // with an empty one.
    if (!list.blobs.empty()) {
      auto& by_epoch = series[*task.recurrence_series_id];
      // For two blobs at the same epoch the later one in the list replaces the earlier, the same
      // tie-break the key rotation uses when it picks the newest. The contents are moved out, so
      // `list` must not be read for them afterwards.
      for (auto& blob : list.blobs)
        by_epoch.insert_or_assign(blob.key_epoch, std::move(blob.encrypted_content));
    }
  }
  view::ResourceKeyMap rings;
  // The ring is filed under the caller's `resource_id`, not the id in the task record, and goes in
  // even when it is empty.
  rings.emplace(std::pair{*task.resource_kind, std::string(resource_id)}, std::move(ring));
  auto keys = view::view_keys_from_resource_keys(std::move(rings));
  keys.series_blobs = std::move(series);
  return keys;
}

Result<std::optional<records::TaskContent>> open_current_task_content(session::Session& session, ByteView dek,
                                                                      const records::Task& task,
                                                                      std::string_view resource_id,
                                                                      const view::ViewKeys& keys,
                                                                      FailedKeyRead failed) {
  using Opened = std::optional<records::TaskContent>;
  auto state = view::read_task_content_for_view(task, dek, keys);
  if (state.is_opened()) return Opened(std::move(state).take_document());
  const auto project = distinct_project_resource(task, resource_id);
  // Without sealed content or a separate project there is no second ring to try, and the result is
  // a success that holds nothing.
  if (!task.encrypted_content || !project) return Opened();
  // The leaf key is minted at the project key's epoch, so the two rings hold
  // different keys at the same epoch and cannot be merged into one.
  TRY_ASSIGN(const auto ring,
             task_keyring(session, dek, std::nullopt, records::ResourceKind::Project, *project, failed));
  if (ring.empty()) return Opened();
  // Content opens only with the binding it was sealed with, which may name the task or its series,
  // so both are tried against the same ring. A task without a series has no second binding, and
  // that slot is skipped.
  for (const auto& binding :
       {crypto::content_aad(crypto::kind::task, task.id),
        task.recurrence_series_id ? crypto::content_aad(crypto::kind::series, *task.recurrence_series_id)
                                  : std::string()}) {
    if (binding.empty()) continue;
    auto opened = view::read_task_content_with_keyring(ring, task.encrypted_content, binding);
    if (opened.is_opened()) return Opened(std::move(opened).take_document());
  }
  // Content that no key opens is not an error here; a writer has to check for the empty value
  // before it builds on the result.
  return Opened();
}

}  // namespace korvella::core::tasks
