/*
 * Records in a state file the key epoch this device last made for a resource, then holds the keys
 * a service serves against that record. remember_advanced_epoch writes the line; check_owner_key
 * tests a single current key and check_served_ring a whole ring, both reading the line back
 * through advanced_of. The checks write nothing and answer a mismatch as a refused CliError. They
 * share no memory with the writer, just the file, so an advance counts once its write has
 * succeeded. Without a state folder or a line for the resource, the tests against the record pass.
 */
#include "core/sharing/advanced_epochs.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "base/decimal.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/state_files.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_epochs_comment =
    "The key epochs this device advanced (a revocation): resource id, the newest epoch, and a\n"
    "fingerprint of the key made for it. A key the service serves for that epoch must match.";

struct Advanced {
  std::uint8_t epoch = 0;
  std::string fingerprint;
};

std::string resource_name(records::ResourceKind kind, std::string_view resource_id) {
  return fmt::format("{} {}", ascii_lowercase(records::resource_kind_text(kind)), resource_id);
}

Result<std::vector<StateEntry>> entries_of(const session::Session& session) {
  return read_state_entries(*session.state_dir / k_advanced_epochs_file);
}

// Gives nothing both without a state folder and without a usable line for the resource. An error
// from reading the entries is passed on instead, so the checks do not mistake it for an absent
// record.
Result<std::optional<Advanced>> advanced_of(const session::Session& session, std::string_view resource_id) {
  if (!session.state_dir) return std::nullopt;
  TRY_ASSIGN(const auto entries, entries_of(session));
  std::optional<Advanced> found;
  for (const auto& entry : entries) {
    // A usable line has exactly three fields. Others are passed over, as is one whose epoch does
    // not parse as an 8-bit number; if several lines fit, the last one wins.
    if (entry.size() != 3 || entry[0] != resource_id) continue;
    const auto epoch = parse_decimal_integer<std::uint8_t>(entry[1]);
    if (epoch) found = Advanced{*epoch, entry[2]};
  }
  return found;
}

CliError older_key(records::ResourceKind kind, std::string_view resource_id, std::uint8_t served,
                   std::uint8_t advanced) {
  return CliError::refused(fmt::format(
      "the service gives epoch {} as the newest key of {}, but this device advanced it to epoch {}; refusing "
      "the older key (a member who left may hold it)",
      served, resource_name(kind, resource_id), advanced));
}

CliError other_key(records::ResourceKind kind, std::string_view resource_id, std::uint8_t epoch,
                   std::string_view expected, std::string_view given) {
  return CliError::refused(fmt::format(
      "the key the service gives for epoch {} of {} is not the one this device advanced it to (fingerprint {}, "
      "given {}); refusing it",
      epoch, resource_name(kind, resource_id), expected, given));
}

}  // namespace

Result<void> remember_advanced_epoch(const session::Session& session, std::string_view resource_id,
                                     std::uint8_t epoch, ByteView key) {
  // The folder test has to come before entries_of, which dereferences state_dir. An id that
  // is_state_id rejects is not noted either, and the call still succeeds.
  if (!session.state_dir || !is_state_id(resource_id)) return {};
  TRY_ASSIGN(auto entries, entries_of(session));
  // Drops the resource's earlier line whatever its epoch or field count, so the push below leaves
  // a single line for it. The epochs are not compared: the caller must pass the newest one.
  std::erase_if(entries, [&](const StateEntry& entry) { return !entry.empty() && entry[0] == resource_id; });
  entries.push_back({std::string(resource_id), std::to_string(epoch), crypto::resource_key_fingerprint(key)});
  return write_state_entries(*session.state_dir / k_advanced_epochs_file, k_epochs_comment, entries);
}

Result<void> check_owner_key(const session::Session& session, records::ResourceKind kind,
                             std::string_view resource_id, const KeyAtEpoch& key) {
  TRY_ASSIGN(const auto advanced, advanced_of(session, resource_id));
  if (!advanced) return {};
  // With epoch 3 noted, a key served as epoch 2 is refused here, before its fingerprint is taken;
  // one served as 3 must have the noted fingerprint, and one served as 4 must have a different
  // one, since an advance makes a new key.
  if (key.epoch < advanced->epoch) return std::unexpected(older_key(kind, resource_id, key.epoch, advanced->epoch));
  const std::string given = crypto::resource_key_fingerprint(key.key);
  if (key.epoch == advanced->epoch && given != advanced->fingerprint)
    return std::unexpected(other_key(kind, resource_id, key.epoch, advanced->fingerprint, given));
  if (key.epoch > advanced->epoch && given == advanced->fingerprint) {
    return std::unexpected(CliError::refused(
        fmt::format("the service gives the key of epoch {} of {} again as epoch {}; refusing it", advanced->epoch,
                    resource_name(kind, resource_id), key.epoch)));
  }
  return {};
}

Result<void> check_served_ring(const session::Session& session, records::ResourceKind kind,
                               std::string_view resource_id, const ResourceKeyring& ring, RingDoor door) {
  // Needs no record of this device, so it runs for both doors and ahead of the early returns
  // below.
  if (const auto repeated = repeated_key(ring)) {
    return std::unexpected(CliError::refused(fmt::format(
        "the service gives the same key for epochs {} and {} of {}; refusing it: what is sealed under it would be "
        "open to whoever held the key of epoch {}",
        repeated->first, repeated->second, resource_name(kind, resource_id), repeated->first)));
  }
  // The empty test also protects ring.rbegin() further down, which needs at least one element.
  if (door != RingDoor::owner || ring.empty()) return {};
  TRY_ASSIGN(const auto advanced, advanced_of(session, resource_id));
  if (!advanced) return {};
  const auto* key = key_at(ring, advanced->epoch);
  if (key == nullptr) {
    // The last element is taken as the newest epoch: with 3 noted, a ring ending at epoch 2 is
    // refused as older.
    if (ring.rbegin()->first < advanced->epoch)
      return std::unexpected(older_key(kind, resource_id, ring.rbegin()->first, advanced->epoch));
    return {};
  }
  const std::string given = crypto::resource_key_fingerprint(*key);
  if (given != advanced->fingerprint)
    return std::unexpected(other_key(kind, resource_id, advanced->epoch, advanced->fingerprint, given));
  return {};
}

}  // namespace korvella::core::sharing
