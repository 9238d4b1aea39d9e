#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The keys a first share made here that the service has not been seen to
// take, kept in the configuration folder (`pending-share-keys.json`). A share
// notes its key here before it sends it, and in the key ledger only once the
// service answered that it took it: a request that failed, or a process killed
// before its request landed, leaves a key the service may never hold, and held
// as made it would lock this machine out of a resource another of the owner's
// machines shares first. A note goes once the ledger holds a key at its epoch.
// The file holds ids, epochs and fingerprints only, owner-only all the same.
namespace korvella::core::trust {

struct PendingKey {
  std::string kind;  // "task" or "project"
  std::string resource_id;
  std::uint8_t epoch = 0;
  std::string fingerprint;

  bool operator==(const PendingKey&) const = default;
};

// The notes of the file's text (none when absent). What does not read is the
// damaged-file error naming `path`: a note dropped unseen would let a key of
// the service's choosing take the place of the one made here.
[[nodiscard]] Result<std::vector<PendingKey>> read_pending_keys(const std::filesystem::path& path,
                                                                const std::optional<std::string>& text);

// The file's text; none, so that the file is removed, without notes.
std::optional<std::string> write_pending_keys(const std::vector<PendingKey>& keys);

// Whether a note is of this epoch of the resource.
bool pending_at(const PendingKey& key, std::string_view kind, std::string_view resource_id,
                std::uint8_t epoch);

}  // namespace korvella::core::trust
