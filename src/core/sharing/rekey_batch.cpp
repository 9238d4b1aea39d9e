/*
 * Moves a task subtree's content under a shared key in two stages: preparing opens and re-seals
 * rows in memory, and sending passes the results to the service in batches. Preparing makes no
 * request, so an unreadable row is found before anything changes. Sending is not atomic: batches
 * that went through stay applied when a later one fails. The two public senders share one loop and
 * differ in whether an unmoved row is an error or is reported back.
 */
#include "core/sharing/rekey_batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>

#include "core/view/sealed_content.hpp"
#include "crypto/content_kind.hpp"
#include "endpoints/sharing.hpp"
#include "endpoints/tasks.hpp"
#include "records/content_sealing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

bool all_rows_under(std::span<const SubtreeRow> rows, std::string_view resource_id) {
  // A row without a resource id makes this false, while an empty list of rows makes it true.
  return std::all_of(rows.begin(), rows.end(),
                     [&](const SubtreeRow& row) { return row.resource_id && *row.resource_id == resource_id; });
}

Result<void> refuse_unrecovered_key(std::span<const SubtreeRow> rows, std::string_view task_id) {
  // One row already under the task's own id is enough to refuse, because sealing under a fresh key
  // would leave that row's content behind under the old one.
  const bool keyed = std::any_of(rows.begin(), rows.end(),
                                 [&](const SubtreeRow& row) { return row.resource_id && *row.resource_id == task_id; });
  if (!keyed) return {};
  return std::unexpected(CliError::refused(fmt::format(
      "task {} already has a key that this device could not recover; refusing to replace it", task_id)));
}

Result<PreparedRekey> prepare_rekey(std::span<const SubtreeRow> rows, ByteView dek, std::string_view resource_id,
                                    ByteView key, std::uint8_t epoch, const ResourceKeyring* project_ring) {
  PreparedRekey prepared{std::string(resource_id), epoch, {}, {}};
  std::set<std::string> series_done;
  for (const SubtreeRow& row : rows) {
    // Rows already under this resource get no item of their own below, but can still supply the
    // series content, which is then opened with the shared key instead of the data key.
    const bool under = row.resource_id && *row.resource_id == resource_id;
    // The first row of a series settles it: with three rows of one series, the first yields the
    // blob and the other two skip this block.
    if (row.recurrence_series_id && series_done.insert(*row.recurrence_series_id).second) {
      const std::string binding = crypto::content_aad(crypto::kind::series, *row.recurrence_series_id);
      auto content = view::read_sealed_task_content(under ? key : dek, row.encrypted_content, binding)
                         .take_document();
      if (!content) {
        return std::unexpected(CliError::refused(fmt::format(
            "recurring task {} cannot be shared because its series default content is not readable", row.id)));
      }
      TRY_ASSIGN(std::string sealed, records::seal_content_v3(*content, key, binding, epoch));
      prepared.series_blobs.emplace_back(*row.recurrence_series_id, std::move(sealed));
    }
    if (under) continue;
    auto opened = open_task_for_rekey(dek, row.encrypted_content, row.id, row.recurrence_series_id);
    // The ring is a second chance for rows that the data key does not open; without one, such a
    // row is refused.
    if (!opened && project_ring != nullptr)
      opened = open_task_for_rekey(*project_ring, row.encrypted_content, row.id, row.recurrence_series_id);
    if (!opened) {
      return std::unexpected(CliError::refused(
          fmt::format("task {} cannot be shared because its content is not readable", row.id)));
    }
    TRY_ASSIGN(std::string sealed, records::seal_content_v3(opened->content, key, opened->binding, epoch));
    prepared.items.push_back({row.id, std::move(sealed), std::string(resource_id), epoch, row.content_version});
  }
  return prepared;
}

Result<EpochCatchUp> prepare_epoch_catch_up(std::span<const SubtreeRow> rows, const ResourceKeyring& ring,
                                            std::string_view resource_id, ByteView key, std::uint8_t epoch) {
  EpochCatchUp catch_up{{std::string(resource_id), epoch, {}, {}}, {}};
  for (const SubtreeRow& row : rows) {
    if (!row.resource_id || *row.resource_id != resource_id) continue;
    // A row that already opens under the new key needs no move, so a repeated run picks up only
    // what is left.
    if (open_task_for_rekey(key, row.encrypted_content, row.id, row.recurrence_series_id)) continue;
    // Epochs are tried from newest to oldest, leaving out the target. With a ring of 1, 2 and 3
    // and target 3, a row sealed at 1 is tried at 2, opens at 1, and has 1 noted in from_epochs. A
    // row that none of them opens gets neither an item nor an error.
    for (auto it = ring.rbegin(); it != ring.rend(); ++it) {
      if (it->first == epoch) continue;
      auto opened = open_task_for_rekey(it->second, row.encrypted_content, row.id, row.recurrence_series_id);
      if (!opened) continue;
      TRY_ASSIGN(std::string sealed, records::seal_content_v3(opened->content, key, opened->binding, epoch));
      catch_up.rekey.items.push_back(
          {row.id, std::move(sealed), std::string(resource_id), epoch, row.content_version});
      catch_up.from_epochs[row.id] = it->first;
      break;
    }
  }
  return catch_up;
}

namespace {

// Sends the items of all of them in batches of at most 200, then each series
// blob; `not_moved` hears of every row the service answers as not applied and
// may stop the sending with an error.
using NotMoved = std::function<Result<void>(const records::RekeyBatchItemResult&)>;

Result<void> send_rekey_items(session::Session& session, std::span<const PreparedRekey> prepared,
                              const NotMoved& not_moved) {
  session::TokenSessionOf tokens(session);
  endpoints::RekeyBatchRequest body;
  const auto flush = [&]() -> Result<void> {
    // The last flush finds nothing when the item count is an exact multiple of the batch size, and
    // then sends no request.
    if (body.items.empty()) return {};
    TRY_ASSIGN(const records::RekeyBatchResponse answer, endpoints::rekey_tasks_batch(tokens, body));
    // Emptied before the results are looked at, so the next batch starts clean and no item is sent
    // twice.
    body.items.clear();
    for (const auto& result : answer.results)
      if (!result.applied) TRY(not_moved(result));
    return {};
  };
  for (const PreparedRekey& one : prepared) {
    // Batches run across the prepared sets: sets of 150 and 100 items go out as 200 and 50, not as
    // two separate requests.
    for (const auto& item : one.items) {
      body.items.push_back(item);
      if (body.items.size() == k_rekey_batch_size) TRY(flush());
    }
  }
  TRY(flush());
  // Series blobs wait until all rows are sent, so a stop caused by an unmoved row leaves them
  // unwritten.
  for (const PreparedRekey& one : prepared) {
    for (const auto& [series_id, sealed] : one.series_blobs) {
      TRY(endpoints::put_series_blob(tokens, series_id,
                                     endpoints::PutSeriesBlobRequest{one.epoch, one.resource_id, sealed}));
    }
  }
  return {};
}

}  // namespace

Result<void> send_rekey(session::Session& session, std::span<const PreparedRekey> prepared) {
  // A row the service did not move (its content changed meanwhile) would stay
  // out of the members' reach: that is a failure, not a share.
  return send_rekey_items(session, prepared, [](const records::RekeyBatchItemResult& result) -> Result<void> {
    // The first such row ends the sending. Rows applied before it stay moved, and batches after it
    // are not sent.
    return std::unexpected(CliError::refused(fmt::format("the service did not move task {} under the shared key ({})",
                                                         result.id, result.reason.value_or("no reason given"))));
  });
}

Result<std::vector<std::string>> send_rekey_keeping_unmoved(session::Session& session,
                                                            std::span<const PreparedRekey> prepared) {
  std::vector<std::string> unmoved;
  TRY(send_rekey_items(session, prepared, [&](const records::RekeyBatchItemResult& result) -> Result<void> {
    // Returning success keeps the loop going, so later batches and the series blobs are still
    // sent. A failed request is still returned as an error.
    unmoved.push_back(result.id);
    return {};
  }));
  return unmoved;
}

Result<void> rekey_tasks_batch(session::Session& session, std::span<const SubtreeRow> rows, ByteView dek,
                               std::string_view resource_id, ByteView key, std::uint8_t epoch) {
  // All rows are prepared before the first request, so one unreadable row means nothing is sent.
  TRY_ASSIGN(PreparedRekey prepared, prepare_rekey(rows, dek, resource_id, key, epoch));
  return send_rekey(session, std::span<const PreparedRekey>(&prepared, 1));
}

}  // namespace korvella::core::sharing
