/*
 * Searches this device's own records for a key that is being served under another name.
 * noted_elsewhere looks up one fingerprint, first in the ledger and then in the pending notes, and
 * returns ready-made phrases for the first conflicting entry. check_keys_noted_elsewhere runs that
 * search over a ring and turns the first hit into a refusal. A key found in neither place passes,
 * so this detects only mix-ups with keys already noted here.
 */
#include "core/trust/noted_elsewhere.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/way_back.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

// "task T epoch 0", or "T epoch 0" for a line of an earlier build.
std::string noted_key_name(std::string_view kind, std::string_view id, std::uint8_t epoch) {
  return kind.empty() ? fmt::format("{} epoch {}", id, epoch)
                      : fmt::format("{} {} epoch {}", kind, id, epoch);
}

std::string noted_resource(std::string_view kind, std::string_view id) {
  return kind.empty() ? std::string(id) : fmt::format("{} {}", kind, id);
}

CliError served_as_another(std::string_view resource, std::uint8_t epoch, std::string_view fingerprint,
                           const NotedElsewhere& elsewhere) {
  return CliError::refused(fmt::format(
      "the key the service gives for epoch {} of {} (fingerprint {}) is the one this device {}; refusing it: "
      "an owner's copy names no resource, so a key of another resource can be served as this one. {}",
      epoch, resource, fingerprint, elsewhere.noted_for, elsewhere.way_back));
}

}  // namespace

Result<std::optional<NotedElsewhere>> noted_elsewhere(TrustState& state, std::string_view fingerprint,
                                                      std::string_view kind, std::string_view resource_id,
                                                      std::uint8_t epoch) {
  // An entry conflicts when its id, epoch or known kind differs. Against task T epoch 0, an entry
  // for project T epoch 0 or task T epoch 1 conflicts, but a line without a kind for T epoch 0
  // does not, since it may mean this very task.
  const auto other = [&](std::string_view their_kind, std::string_view their_id, std::uint8_t their_epoch) {
    return their_id != resource_id || their_epoch != epoch || (!their_kind.empty() && their_kind != kind);
  };
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  for (const HeldKey* held : ledger->holding(fingerprint)) {
    // One fingerprint can stand on several lines, so a line for the resource being asked about is
    // skipped and the search goes on.
    if (!other(held->kind, held->resource_id, held->epoch)) continue;
    const std::string what = noted_key_name(held->kind, held->resource_id, held->epoch);
    const std::string where = held->line == 0 ? fmt::format("this command noted that key for {}", what)
                                              : fmt::format("line {} of {} holds that key for {}", held->line,
                                                            state.key_epochs_path().string(), what);
    return std::optional<NotedElsewhere>(NotedElsewhere{
        fmt::format("noted for {}", what), where,
        ledger_way_back({state.key_epochs_path(), held->line, key_ledger_line(*held)},
                        noted_resource(held->kind, held->resource_id), held->epoch, fingerprint)});
  }
  TRY_ASSIGN(const std::vector<PendingKey>* pending, state.pending_keys());
  for (std::size_t i = 0; i < pending->size(); ++i) {
    const PendingKey& key = (*pending)[i];
    if (key.fingerprint != fingerprint || !other(key.kind, key.resource_id, key.epoch)) continue;
    const std::string path = state.pending_keys_path().string();
    const std::string what = noted_key_name(key.kind, key.resource_id, key.epoch);
    const std::string resource = noted_resource(key.kind, key.resource_id);
    // All three phrases carry the same one-based note number, so the user can find the entry in
    // the file: index 1 is shown as note 2.
    return std::optional<NotedElsewhere>(NotedElsewhere{
        fmt::format("made for {} (note {} of {})", what, i + 1, path),
        fmt::format("note {} of {} holds that key for {}", i + 1, path, what),
        fmt::format("A first share of {} on this device made that key. {}. Nothing is removed by itself",
                    resource, pending_key_way_back(state.pending_keys_path(), resource, key.epoch, i + 1))});
  }
  // An empty optional is the successful answer "not noted elsewhere"; a ledger or notes file that
  // cannot be read comes back as an error instead.
  return std::optional<NotedElsewhere>();
}

Result<void> check_keys_noted_elsewhere(TrustState& state, records::ResourceKind kind,
                                        std::string_view resource_id, const crypto::ResourceKeyring& ring,
                                        std::span<const std::uint8_t> unchecked) {
  if (!state.keeps_trust()) return {};
  const std::string kind_text = ascii_lowercase(records::resource_kind_text(kind));
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  for (const auto& [epoch, key] : ring) {
    if (std::ranges::find(unchecked, epoch) != unchecked.end()) continue;
    const std::string fingerprint = crypto::resource_key_fingerprint(key);
    const HeldKey* noted = ledger->at(kind_text, resource_id, epoch);
    // Only the same key at the same epoch skips the search. If the ledger holds a different key
    // there, the served one is still looked up elsewhere, but the mismatch itself is not refused
    // here.
    if (noted != nullptr && noted->fingerprint == fingerprint) continue;
    TRY_ASSIGN(const auto elsewhere, noted_elsewhere(state, fingerprint, kind_text, resource_id, epoch));
    if (elsewhere)
      return std::unexpected(
          served_as_another(fmt::format("{} {}", kind_text, resource_id), epoch, fingerprint, *elsewhere));
  }
  return {};
}

}  // namespace korvella::core::trust
