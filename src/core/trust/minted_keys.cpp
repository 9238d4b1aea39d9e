#include "core/trust/minted_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/trust_lines.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

std::string kind_word(records::ResourceKind kind) {
  return ascii_lowercase(records::resource_kind_text(kind));
}

// Where this machine noted a key, for a refusal: "line 3 of {ledger} holds
// that key for task T epoch 0".
struct NotedElsewhere {
  std::string where;
};

std::optional<NotedElsewhere> noted_elsewhere(TrustState& state, const KeyLedger& ledger,
                                              const std::vector<PendingKey>& pending,
                                              std::string_view fingerprint, std::string_view kind,
                                              std::string_view resource_id, std::uint8_t epoch) {
  const auto other = [&](std::string_view their_kind, std::string_view their_id, std::uint8_t their_epoch) {
    return their_id != resource_id || their_epoch != epoch || (!their_kind.empty() && their_kind != kind);
  };
  const auto named = [](std::string_view their_kind, std::string_view their_id, std::uint8_t their_epoch) {
    return their_kind.empty() ? fmt::format("{} epoch {}", their_id, their_epoch)
                              : fmt::format("{} {} epoch {}", their_kind, their_id, their_epoch);
  };
  // A rare path: the ledger is gone through line by line, only when a served
  // key differs from the one pending here.
  for (const HeldKey& held : ledger.keys()) {
    if (held.fingerprint != fingerprint || !other(held.kind, held.resource_id, held.epoch)) continue;
    const std::string resource = named(held.kind, held.resource_id, held.epoch);
    if (held.line == 0) return NotedElsewhere{fmt::format("this command noted that key for {}", resource)};
    return NotedElsewhere{fmt::format("line {} of {} holds that key for {}", held.line,
                                      state.key_epochs_path().string(), resource)};
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const PendingKey& key = pending[i];
    if (key.fingerprint != fingerprint || !other(key.kind, key.resource_id, key.epoch)) continue;
    return NotedElsewhere{fmt::format("note {} of {} holds that key for {}", i + 1,
                                      state.pending_keys_path().string(),
                                      named(key.kind, key.resource_id, key.epoch))};
  }
  return std::nullopt;
}

CliError served_elsewhere(const TrustState& state, const std::string& resource, std::uint8_t epoch,
                          std::string_view given, std::string_view made, std::size_t note,
                          const NotedElsewhere& elsewhere) {
  const std::string pending = state.pending_keys_path().string();
  return CliError::refused(fmt::format(
      "the key the service gives for epoch {} of {} (fingerprint {}) is not the one this device made for it "
      "(fingerprint {}, note {} of {}), and {}; refusing it: an owner's copy names no resource, so a key of "
      "another resource can be served as this one. If another device of yours shared {}, compare this "
      "fingerprint with the one on its line for {} epoch {} in that device's advanced-key-epochs; once "
      "note {} is removed from {}, the next command takes the service's key as on first sight",
      epoch, resource, given, made, note, pending, elsewhere.where, resource, resource, epoch, note,
      pending));
}

void tell_taken_instead(const std::string& resource, std::uint8_t epoch, std::string_view given,
                        std::string_view made) {
  print_diagnostic(fmt::format(
      "korvella: the service holds epoch {} of {} under another key (fingerprint {}) than the one this "
      "device made for it (fingerprint {}), which it never took: another device shared it first, and this "
      "device takes its key from now on",
      epoch, resource, given, made));
}

}  // namespace

Result<void> note_pending_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                              std::uint8_t epoch, ByteView key) {
  if (!is_trust_id(resource_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the resource id {} cannot be noted in the key ledger; refusing to make a key for it",
                    utf8_lossy(resource_id))));
  }
  // Read now, so that the commit that keeps the note can find out by adding
  // to the ledger as read that it can be written, without writing it whole.
  TRY(state.ledger());
  state.note_pending(
      {kind_word(kind), std::string(resource_id), epoch, crypto::resource_key_fingerprint(key)});
  return {};
}

void note_taken_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                    std::uint8_t epoch, ByteView key) {
  state.note_taken(
      {kind_word(kind), std::string(resource_id), epoch, crypto::resource_key_fingerprint(key), true});
}

Result<void> check_minted_keys(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                               const crypto::ResourceKeyring& ring, std::span<const std::uint8_t> unchecked) {
  if (!state.keeps_trust()) return {};
  TRY_ASSIGN(const std::vector<PendingKey>* pending, state.pending_keys());
  const std::string kind_text = kind_word(kind);
  if (std::ranges::none_of(*pending, [&](const PendingKey& key) {
        return key.kind == kind_text && key.resource_id == resource_id;
      }))
    return {};
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  const std::string resource = fmt::format("{} {}", kind_text, resource_id);
  for (const auto& [epoch, key] : ring) {
    // Where the ledger holds a key, it decides, and the pending notes of that
    // epoch go with the next commit.
    if (std::ranges::find(unchecked, epoch) != unchecked.end() ||
        ledger->at(kind_text, resource_id, epoch) != nullptr)
      continue;
    const auto first = std::ranges::find_if(
        *pending, [&](const PendingKey& made) { return pending_at(made, kind_text, resource_id, epoch); });
    if (first == pending->end()) continue;
    std::string given = crypto::resource_key_fingerprint(key);
    if (std::ranges::any_of(*pending, [&](const PendingKey& made) {
          return pending_at(made, kind_text, resource_id, epoch) && made.fingerprint == given;
        })) {
      note_taken_key(state, kind, resource_id, epoch, key);
      continue;
    }
    if (const auto elsewhere =
            noted_elsewhere(state, *ledger, *pending, given, kind_text, resource_id, epoch)) {
      return std::unexpected(served_elsewhere(state, resource, epoch, given, first->fingerprint,
                                              static_cast<std::size_t>(first - pending->begin()) + 1,
                                              *elsewhere));
    }
    // Noted as seen by the checks that follow, which let the pending note go.
    tell_taken_instead(resource, epoch, given, first->fingerprint);
  }
  return {};
}

}  // namespace korvella::core::trust
