#include "core/trust/key_trust.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

struct ServedEpoch {
  std::uint8_t epoch = 0;
  std::string fingerprint;
};

std::string kind_of(records::ResourceKind kind) { return ascii_lowercase(records::resource_kind_text(kind)); }

std::string name_of(records::ResourceKind kind, std::string_view resource_id) {
  return fmt::format("{} {}", kind_of(kind), resource_id);
}

CliError older_key(const std::string& resource, std::uint8_t served, std::uint8_t advanced) {
  return CliError::refused(
      fmt::format("the service gives epoch {} as the newest key of {}, but this device advanced it to epoch "
                  "{}; refusing the older key (a member who left may hold it)",
                  served, resource, advanced));
}

CliError other_key(const std::string& resource, std::uint8_t epoch, std::string_view expected,
                   std::string_view given) {
  return CliError::refused(
      fmt::format("the key the service gives for epoch {} of {} is not the one this device advanced it to "
                  "(fingerprint {}, given {}); refusing it",
                  epoch, resource, expected, given));
}

CliError key_again(const std::string& resource, std::uint8_t seen, std::uint8_t served) {
  return CliError::refused(fmt::format(
      "the service gives the key of epoch {} of {} again as epoch {}; refusing it", seen, resource, served));
}

CliError repeated_in_answer(const std::string& resource, std::uint8_t first, std::uint8_t second) {
  return CliError::refused(
      fmt::format("the service gives the same key for epochs {} and {} of {}; refusing it: what is sealed "
                  "under it would be open to whoever held the key of epoch {}",
                  first, second, resource, first));
}

}  // namespace

Result<void> check_resource_keys(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                                 const crypto::ResourceKeyring& ring, KeyDoor door,
                                 std::span<const std::uint8_t> unchecked) {
  std::vector<ServedEpoch> served;
  for (const auto& [epoch, key] : ring) {
    if (std::ranges::find(unchecked, epoch) != unchecked.end()) continue;
    served.push_back({epoch, crypto::resource_key_fingerprint(key)});
  }
  if (served.empty()) return {};
  const std::string resource = name_of(kind, resource_id);
  for (std::size_t later = 0; later < served.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (served[earlier].fingerprint == served[later].fingerprint)
        return std::unexpected(repeated_in_answer(resource, served[earlier].epoch, served[later].epoch));
    }
  }
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  const auto held = ledger->of(kind_of(kind), resource_id);
  const auto served_at = [&](std::uint8_t epoch) {
    return std::ranges::find(served, epoch, &ServedEpoch::epoch);
  };
  std::optional<std::uint8_t> newest_made;
  for (const LedgerKey* key : held) {
    if (!key->made) continue;
    if (!newest_made || key->epoch > *newest_made) newest_made = key->epoch;
    if (const auto at = served_at(key->epoch); at != served.end() && at->fingerprint != key->fingerprint)
      return std::unexpected(other_key(resource, key->epoch, key->fingerprint, at->fingerprint));
  }
  if (door == KeyDoor::owner && newest_made && served.back().epoch < *newest_made)
    return std::unexpected(older_key(resource, served.back().epoch, *newest_made));
  for (const auto& entry : served) {
    for (const LedgerKey* key : held) {
      if (key->fingerprint == entry.fingerprint && key->epoch != entry.epoch)
        return std::unexpected(key_again(resource, key->epoch, entry.epoch));
    }
  }
  for (auto& entry : served)
    state.note_key({kind_of(kind), std::string(resource_id), entry.epoch, entry.fingerprint, false});
  return {};
}

Result<void> note_made_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                           std::uint8_t epoch, ByteView key) {
  if (!is_trust_id(resource_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the resource id {} cannot be noted in the key ledger; refusing to make a key for it",
                    utf8_lossy(resource_id))));
  }
  state.note_key(
      {kind_of(kind), std::string(resource_id), epoch, crypto::resource_key_fingerprint(key), true});
  return {};
}

}  // namespace korvella::core::trust
