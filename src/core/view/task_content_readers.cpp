/*
 * Opens task content by trying the keys and bindings it may have been sealed under, in a fixed
 * order, and stops at the first that opens. The row's own key comes first, under the task binding
 * and then the series binding; after that the project's key ring is tried under the same two. If
 * none opens, the state of the very first try is the answer. The view reader adds a last step for
 * occurrences that store no content, which takes the series' default instead.
 */
#include "core/view/task_content_readers.hpp"

#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"

namespace korvella::core::view {
namespace {

using TaskState = SealedContentState<records::TaskContent>;

// A recurring occurrence without content of its own shows its series' default
// content, sealed under the series binding at the task's series epoch.
TaskState read_series_default_content(const records::Task& task, const ViewKeys& keys) {
  // The series id is dereferenced unchecked, so a caller must have made sure the task has one, as
  // read_task_content_for_view does.
  const auto series = keys.series_blobs.find(*task.recurrence_series_id);
  if (series == keys.series_blobs.end()) return TaskState::absent();
  // A series without blobs, or a task without a series epoch, means there is no default to show,
  // which is absent and not a failure.
  if (!task.series_key_epoch) return TaskState::absent();
  const auto blob = series->second.find(*task.series_key_epoch);
  // From here on the series is known to have default content, so whatever goes wrong is reported
  // as undecryptable. A task at epoch 3 whose series holds blobs only for 1 and 2 ends here.
  if (blob == series->second.end()) return TaskState::undecryptable();
  const auto* ring = find_resource_keyring(keys, task.resource_kind, task.resource_id);
  if (ring == nullptr) return TaskState::undecryptable();
  const auto state = read_task_content_with_keyring(
      *ring, blob->second, crypto::content_aad(crypto::kind::series, *task.recurrence_series_id));
  // Folds each state other than opened, absent included, into undecryptable.
  return state.is_opened() ? state : TaskState::undecryptable();
}

// The row's content under its project's ring, where it may still be sealed
// from before the task had a key of its own; nothing when that does not open it.
std::optional<TaskState> read_under_project_key(const ViewKeys& keys,
                                                std::optional<records::ResourceKind> kind,
                                                const std::optional<std::string>& resource_id,
                                                const SealedText& sealed, std::string_view task_id,
                                                const std::optional<std::string>& series_id) {
  const auto* ring = find_task_project_keyring(keys, kind, resource_id);
  if (ring == nullptr) return std::nullopt;
  auto opened =
      read_task_content_with_keyring(*ring, sealed, crypto::content_aad(crypto::kind::task, task_id));
  // Only an opened state leaves this function. Failures become nothing, so the caller can keep the
  // state of its own first try.
  if (opened.is_opened()) return opened;
  if (!series_id) return std::nullopt;
  opened =
      read_task_content_with_keyring(*ring, sealed, crypto::content_aad(crypto::kind::series, *series_id));
  if (opened.is_opened()) return opened;
  return std::nullopt;
}

}  // namespace

SealedContentState<records::TaskContent> read_task_content_with_bindings(
    const ViewKeys& keys, std::optional<records::ResourceKind> kind,
    const std::optional<std::string>& resource_id, ByteView key, const SealedText& sealed,
    std::string_view task_id, const std::optional<std::string>& series_id) {
  auto first = read_sealed_task_content_with_key(keys, kind, resource_id, key, sealed,
                                                 crypto::content_aad(crypto::kind::task, task_id));
  // Without sealed text no other key or binding could change the answer, so the absent state
  // returns at once.
  if (!sealed || first.is_opened()) return first;
  if (series_id) {
    auto second = read_sealed_task_content_with_key(keys, kind, resource_id, key, sealed,
                                                    crypto::content_aad(crypto::kind::series, *series_id));
    if (second.is_opened()) return second;
  }
  if (auto under_project = read_under_project_key(keys, kind, resource_id, sealed, task_id, series_id))
    return std::move(*under_project);
  // The first failure is kept on purpose: if the caller's key met a scheme that needs a newer
  // client, a later undecryptable from the project's ring must not hide that.
  return first;
}

SealedContentState<records::TaskContent> read_task_content_for_view(const records::Task& task, ByteView key,
                                                                    const ViewKeys& keys) {
  auto state = read_task_content_with_bindings(keys, task.resource_kind, task.resource_id, key,
                                               task.encrypted_content, task.id, task.recurrence_series_id);
  // The default stands in only for missing content. A row that has content which did not open
  // keeps its failure, or the user would see the series' text as if it were the task's own.
  if (!task.encrypted_content && state.is_absent() && task.recurrence_series_id && !keys.series_blobs.empty())
    return read_series_default_content(task, keys);
  return state;
}

std::optional<records::TaskContent> open_task_content(ByteView key, const SealedText& sealed,
                                                      std::string_view task_id,
                                                      const std::optional<std::string>& series_id) {
  // Without a resource id no key ring is consulted, so empty view keys mean
  // "the caller's key only".
  static const ViewKeys k_no_rings;
  // Taking the document drops the kind of state, so absent, undecryptable and needing a newer
  // client all come back as nothing.
  return read_task_content_with_bindings(k_no_rings, std::nullopt, std::nullopt, key, sealed, task_id,
                                         series_id)
      .take_document();
}

}  // namespace korvella::core::view
