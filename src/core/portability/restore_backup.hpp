#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.hpp"

// Putting a ciphertext backup back: every row posted, as the service stored
// it, to the create endpoint of its kind under the id it had. Nothing is opened
// or sealed here. Best effort: a row the service refuses (an id already there,
// a reference to a row that did not come back) is counted and the run goes on.
namespace korvella::core::portability {

struct RestoreCounters {
  std::uint64_t restored = 0;
  std::uint64_t failed = 0;
};

// The body keys copied from a row: each listed key the row holds with a value
// other than null, unchanged. A row that is not an object gives {}.
nlohmann::json pick_row_fields(const nlohmann::json& row, std::span<const std::string_view> keys);

// {id, encryptedContent} of each element of the row's array under `key`, in
// order; nothing when the array is missing or empty.
nlohmann::json pick_sealed_items(const nlohmann::json& row, std::string_view key);

// The "id" of each element of the row's "labelDetails" that has one, in order.
nlohmann::json collect_label_ids(const nlohmann::json& row);

// The rows of the six kinds a restore posts (labels, projects, categories,
// habits, tasks, and the blocks inside "calendar"), in posting order, with
// the create path and the body of each. Calendars themselves are not restored.
// A habit backed up archived ("isActive": false) is made active by its create,
// so it names its id to be archived again afterwards.
struct RestoreRow {
  std::string_view path;
  nlohmann::json body;
  std::optional<std::string> archive_habit_id{};
};
std::uint64_t count_restore_rows(const nlohmann::json& document);
std::vector<RestoreRow> restore_rows(const nlohmann::json& document);

// Posts every row in order, one at a time; a row answered 401 is posted once
// more after one token refresh. An archived habit is archived right after its
// create, and counts as restored only when both succeed. Each row raises one
// counter; its error is not kept.
RestoreCounters restore_backup(session::Session& session, const nlohmann::json& document);

}  // namespace korvella::core::portability
