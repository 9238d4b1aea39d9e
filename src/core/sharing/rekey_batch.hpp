#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/task_subtree.hpp"
#include "endpoints/task_bodies.hpp"
#include "session/session.hpp"

// Moving the rows of a subtree under a resource key: every row that is not
// yet under it is opened and sealed again, and a series' default content goes
// with its rows.
namespace korvella::core::sharing {

inline constexpr std::size_t k_rekey_batch_size = 200;

// Everything a re-seal sends, sealed in memory before any request.
struct PreparedRekey {
  std::string resource_id;
  std::uint8_t epoch = 0;
  std::vector<endpoints::RekeyBatchItem> items;
  std::vector<std::pair<std::string, std::string>> series_blobs;  // series id, sealed content

  bool empty() const { return items.empty() && series_blobs.empty(); }
};

// Opens every row not yet under `resource_id` with the data key, else through
// `project_ring` when given (a task of a shared or organization project,
// written under the project's key), and seals it under `key` at `epoch` with
// the binding that opened it. Refuses a row, or a series default content,
// that does not open; sends nothing, so a caller can make every check before
// its first write.
[[nodiscard]] Result<PreparedRekey> prepare_rekey(std::span<const SubtreeRow> rows, ByteView dek,
                                                  std::string_view resource_id, ByteView key, std::uint8_t epoch,
                                                  const ResourceKeyring* project_ring = nullptr);

// Rows already under `resource_id` whose content is sealed at another epoch
// than `epoch`: opened with the ring's key of their epoch and sealed under
// `key` at `epoch`, so that a reader holding only the current key opens them.
// A row that opens under no key of the ring is left as it is.
struct EpochCatchUp {
  PreparedRekey rekey;
  std::map<std::string, std::uint8_t> from_epochs;  // row id: the epoch it is sealed at now
};
[[nodiscard]] Result<EpochCatchUp> prepare_epoch_catch_up(std::span<const SubtreeRow> rows,
                                                          const ResourceKeyring& ring,
                                                          std::string_view resource_id, ByteView key,
                                                          std::uint8_t epoch);

// The items of all of them together in batches of at most 200 (an item names
// its own resource), then each series blob. A row the service answers as not
// applied is a Refused error.
[[nodiscard]] Result<void> send_rekey(session::Session& session, std::span<const PreparedRekey> prepared);

// The same, going on past the rows the service does not move (a member's
// row, which only its writer may move); answers their ids.
[[nodiscard]] Result<std::vector<std::string>> send_rekey_keeping_unmoved(session::Session& session,
                                                                          std::span<const PreparedRekey> prepared);

// Both, one after the other.
[[nodiscard]] Result<void> rekey_tasks_batch(session::Session& session, std::span<const SubtreeRow> rows,
                                             ByteView dek, std::string_view resource_id, ByteView key,
                                             std::uint8_t epoch);

// Whether every row already carries the resource id.
bool all_rows_under(std::span<const SubtreeRow> rows, std::string_view resource_id);

// Before a task gets a new key: a row already sealed under the task's own key
// means the task has a key this device could not recover, and a new one would
// leave that content under a key nobody holds. Refused.
[[nodiscard]] Result<void> refuse_unrecovered_key(std::span<const SubtreeRow> rows, std::string_view task_id);

}  // namespace korvella::core::sharing
