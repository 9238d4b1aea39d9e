/*
 * Copies the content of a readable occurrence onto a sibling in the same series that no longer
 * opens. repair_recurrence_content loads both tasks, checks that they belong together, proves that
 * the target is closed and the source open, and then either returns a preview or picks one of
 * three writers. The writers differ in key and binding: series blobs under resource keys, a
 * private series under the account data key, or a shared task under its own write route. Each
 * seals first, writes, then reads the target back and builds the outcome from that copy.
 */
#include "core/tasks/recurrence_repair.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/sharing/keyrings.hpp"
#include "core/sharing/read_key_recovery.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/tasks/write_route.hpp"
#include "core/view/json_values.hpp"
#include "core/view/task_content_readers.hpp"
#include "core/view/task_views.hpp"
#include "crypto/content_kind.hpp"
#include "crypto/sealed_blob.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::tasks {
namespace {

CliError refusal(std::string_view text) { return CliError::refused(std::string(text)); }

// The content of a task as its view would open it, with the read keys the
// account holds for it.
Result<std::optional<records::TaskContent>> open_for_repair(session::Session& session, ByteView dek,
                                                            const records::Task& task) {
  // The result has three cases the caller tells apart: an error ends the repair, an empty optional
  // means the content did not open, and a value is the opened content.
  TRY_ASSIGN(const view::ViewKeys keys, sharing::recover_task_read_keys(session, dek, std::span(&task, 1)));
  return view::read_task_content_for_view(task, dek, keys).take_document();
}

// Shared series: the series' default content is written as a blob at the
// series' own epoch and at the newest epoch held, so that occurrences sealed at
// either open. Every key is found before the first blob is written, so a
// missing one leaves the series as it was.
Result<OpOutcome> repair_series_blobs(session::Session& session, ByteView dek, const records::Task& target,
                                      const records::TaskContent& content) {
  // The dereferences in this function rest on its caller, which gets here only with a series id, a
  // resource id and a series key epoch present on the target.
  const auto series_epoch = sharing::key_epoch_of(*target.series_key_epoch);
  if (!series_epoch) {
    return std::unexpected(
        refusal("the shared target's series key epoch is unsupported; no content was changed"));
  }
  const crypto::ResourceKeyring ring = sharing::resource_keyring(
      session, dek, target.project_id, records::ResourceKind::Task, *target.resource_id);
  if (ring.empty()) {
    return std::unexpected(
        refusal("this device does not hold a resource-key epoch for the series; no content was changed"));
  }
  // The ring must be known not to be empty before rbegin() is read. The set merges equal epochs:
  // series epoch 3 with a ring up to 5 gives {3, 5} and two blobs, while series epoch 5 with the
  // same ring gives {5} and one.
  const std::set<std::uint8_t> epochs{*series_epoch, ring.rbegin()->first};
  for (const std::uint8_t epoch : epochs) {
    // The newest epoch comes from the ring itself, so in effect this tests the series epoch: a
    // ring holding 4 and 5 with a series at 3 is refused here, before anything is sealed.
    if (sharing::key_at(ring, epoch) == nullptr) {
      return std::unexpected(
          refusal("this device does not hold a required resource-key epoch; no content was changed"));
    }
  }
  const std::string& series_id = *target.recurrence_series_id;
  // The binding names the series and not the target, because the blobs serve its occurrences in
  // common. It is the same for both epochs; only the key and the epoch number change.
  const std::string binding = crypto::content_aad(crypto::kind::series, series_id);
  session::TokenSessionOf tokens(session);
  for (const std::uint8_t epoch : epochs) {
    TRY_ASSIGN(std::string sealed,
               records::seal_content_v3(content, *sharing::key_at(ring, epoch), binding, epoch));
    TRY(endpoints::put_series_blob(
        tokens, series_id,
        {.key_epoch = epoch, .resource_id = *target.resource_id, .encrypted_content = std::move(sealed)}));
  }
  // Keys are recovered again for the task as reread, so the view reflects what the service now
  // returns and not the content held in memory.
  TRY_ASSIGN(const records::Task repaired, endpoints::get_task(tokens, target.id));
  TRY_ASSIGN(const view::ViewKeys keys,
             sharing::recover_task_read_keys(session, dek, std::span(&repaired, 1)));
  return OpOutcome::applied(view::task_view(repaired, dek, keys));
}

// A private series: sealed under the account data key, bound to the series.
Result<OpOutcome> repair_private(session::Session& session, ByteView dek, const records::Task& target,
                                 const records::TaskContent& content) {
  // No resource key is involved here, so the blob carries no epoch; the account data key alone
  // opens it, given the same series binding.
  TRY_ASSIGN(std::string sealed,
             records::seal_content(content, dek,
                                   crypto::content_aad(crypto::kind::series, *target.recurrence_series_id)));
  session::TokenSessionOf tokens(session);
  // The request leaves the resource id out and names epoch 0 to match a blob sealed without a
  // resource key. The content version is the one read before the checks, so it stands for the
  // state that was found unreadable.
  TRY(endpoints::rekey_task(tokens, target.id,
                            {.encrypted_content = std::move(sealed),
                             .resource_id = std::nullopt,
                             .expected_content_version = target.content_version,
                             .expected_key_epoch = 0}));
  TRY_ASSIGN(const records::Task repaired, endpoints::get_task(tokens, target.id));
  // A resource id on the reread task would mean it is shared after all, which does not fit a blob
  // sealed under the account data key.
  if (repaired.resource_id) {
    return std::unexpected(refusal(
        "the repaired private task unexpectedly returned on a shared resource; refusing to report success"));
  }
  nlohmann::json task_view = view::task_view_without_keys(repaired, dek);
  // The view is built with the data key alone, as a proof that the new blob opens. A missing
  // "decryptable" member reads as false and so counts as a failure.
  if (task_view.value("decryptable", false) != true) {
    return std::unexpected(
        refusal("the repaired private task is still undecryptable; refusing to report success"));
  }
  return OpOutcome::applied(std::move(task_view));
}

// A shared occurrence without a series epoch: sealed under its own write route.
Result<OpOutcome> repair_through_route(session::Session& session, ByteView dek, const records::Task& target,
                                       const records::TaskRekeyRoute& rekey_route,
                                       const records::TaskContent& content) {
  TRY_ASSIGN(TaskWriteRoute route,
             resolve_write_route(session, dek, target, rekey_route.canonical_resource_id));
  // This blob is bound to the target's own id, unlike the series binding of the other two writers.
  // The epoch given to the seal and the one sent as expected_key_epoch must both come from the
  // route, or the blob and its key would disagree.
  TRY_ASSIGN(std::string sealed,
             records::seal_content_v3(content, route.key, task_binding(target.id), route.key_epoch));
  session::TokenSessionOf tokens(session);
  TRY(endpoints::rekey_task(tokens, target.id,
                            {.encrypted_content = std::move(sealed),
                             .resource_id = route.resource_id,
                             .expected_content_version = target.content_version,
                             .expected_key_epoch = route.key_epoch}));
  TRY_ASSIGN(const records::Task repaired, endpoints::get_task(tokens, target.id));
  // A task that comes back with no resource id also compares unequal and is refused.
  if (repaired.resource_id != route.resource_id) {
    return std::unexpected(refusal(
        "the repaired task did not return on its canonical shared resource; refusing to report success"));
  }
  // The kind is half of the key under which the ring is filed below, so it has to be present
  // before it is dereferenced.
  if (!repaired.resource_kind) {
    return std::unexpected(
        refusal("the repaired task did not return its shared resource kind; refusing to report success"));
  }
  // The view needs just the key that sealed the blob, so a ring with that one epoch is built
  // instead of recovering keys again. The key is moved out of the route here, which is why this
  // must stay after the sealing.
  crypto::ResourceKeyring ring;
  sharing::insert_key(ring, route.key_epoch, std::move(route.key));
  view::ResourceKeyMap rings;
  rings.emplace(std::pair(*repaired.resource_kind, route.resource_id), std::move(ring));
  const view::ViewKeys keys = view::view_keys_from_resource_keys(std::move(rings));
  return OpOutcome::applied(view::task_view(repaired, dek, keys));
}

// Title and details are the source's, since that is the text the target would receive. "shared"
// follows the rekey route, not the target's own resource id.
nlohmann::json repair_preview(const records::Task& target, const records::Task& source,
                              const records::TaskContent& content, const records::TaskRekeyRoute& route) {
  return {
      {"details", view::text_or_null(content.details)},
      {"recurrenceSeriesId", *target.recurrence_series_id},
      {"shared", !route.is_private},
      {"sourceId", source.id},
      {"targetId", target.id},
      {"title", view::secret_text(content.title)},
  };
}

}  // namespace

std::string task_binding(std::string_view task_id) {
  return crypto::content_aad(crypto::kind::task, task_id);
}

Result<OpOutcome> repair_recurrence_content(session::Session& session, ByteView dek,
                                            std::string_view target_id, std::string_view source_id,
                                            bool apply) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Task target, endpoints::get_task(tokens, target_id));
  TRY_ASSIGN(const records::Task source, endpoints::get_task(tokens, source_id));
  if (!target.recurrence_series_id) {
    return std::unexpected(refusal("the target task is not part of a recurring series"));
  }
  // The target is known to have a series by now, so a source without one differs and is refused
  // too.
  if (source.recurrence_series_id != target.recurrence_series_id) {
    return std::unexpected(refusal("the source and target tasks must belong to the same recurring series"));
  }
  if (source.id == target.id) {
    return std::unexpected(refusal("the repair source must be a different, readable occurrence"));
  }
  // Two occurrences without a resource id compare equal, which lets a private pair through.
  if (source.resource_id != target.resource_id) {
    return std::unexpected(refusal("the source and target tasks must use the same sharing resource"));
  }
  // A failure while fetching keys leaves through TRY_ASSIGN and is not mistaken for unreadable
  // content; otherwise a passing error could lead to overwriting a healthy target.
  TRY_ASSIGN(const auto target_content, open_for_repair(session, dek, target));
  if (target_content) {
    return std::unexpected(refusal("the target occurrence is already decryptable; no repair was applied"));
  }
  TRY_ASSIGN(const auto source_content, open_for_repair(session, dek, source));
  if (!source_content) {
    return std::unexpected(
        refusal("the source occurrence is not decryptable on this device; no content was changed"));
  }
  TRY_ASSIGN(const records::TaskRekeyRoute route, endpoints::get_task_rekey_route(tokens, target.id));
  if (!apply) {
    return OpOutcome::dry_run("repair_recurrence_content",
                              repair_preview(target, source, *source_content, route));
  }
  // The order matters: a target with both a resource id and a series key epoch takes the series
  // path whatever the route says. With either one missing, a private route leads to the data key
  // and any other route to the task's own resource key.
  if (target.resource_id && target.series_key_epoch) {
    return repair_series_blobs(session, dek, target, *source_content);
  }
  if (route.is_private) return repair_private(session, dek, target, *source_content);
  return repair_through_route(session, dek, target, route, *source_content);
}

}  // namespace korvella::core::tasks
