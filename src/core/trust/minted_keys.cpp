/*
 * Follows a key made on this device from its pending note to the ledger, and judges the keys a
 * service gives while that note waits. A share notes the key as pending, then notes it as taken
 * once the service accepts it. When a ring arrives instead, keys_in_place_of_pending lists the
 * epochs whose content must be witnessed, and check_minted_keys then accepts or refuses each key.
 * check_pending_epochs_served looks from the other side, for pending epochs the ring leaves out.
 * All of them share the TrustState, and a ledger entry at an epoch overrides its pending notes.
 */
#include "core/trust/minted_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/noted_elsewhere.hpp"
#include "core/trust/trust_lines.hpp"
#include "core/trust/way_back.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

// Notes and ledger entries are compared by exact text, so every lookup and every new note here has
// to use this lowercase form.
std::string kind_word(records::ResourceKind kind) {
  return ascii_lowercase(records::resource_kind_text(kind));
}

// `note` is the one-based position of the pending note, and `where` is a clause set into the
// middle of the sentence, so it has to read on from "and" without a capital or a full stop.
CliError served_elsewhere(const TrustState& state, const std::string& resource, std::uint8_t epoch,
                          std::string_view given, std::string_view made, std::size_t note,
                          std::string_view where) {
  return CliError::refused(fmt::format(
      "the key the service gives for epoch {} of {} (fingerprint {}) is not the one this device made for it "
      "(fingerprint {}, note {} of {}), and {}; refusing it: an owner's copy names no resource, so a key of "
      "another resource can be served as this one. {}",
      epoch, resource, given, made, note, state.pending_keys_path().string(), where,
      pending_key_way_back(state.pending_keys_path(), resource, epoch, note)));
}

CliError unwitnessed(const TrustState& state, const std::string& resource, std::uint8_t epoch,
                     std::string_view given, std::string_view made, std::size_t note) {
  return CliError::refused(fmt::format(
      "the key the service gives for epoch {} of {} (fingerprint {}) is not the one this device made for it "
      "(fingerprint {}, note {} of {}), and the content of {} does not open under the keys it gives; "
      "refusing it: an owner's copy names no resource, so a key of another resource can be served as this "
      "one, while the device that shared {} first sealed its content under its key. {}",
      epoch, resource, given, made, note, state.pending_keys_path().string(), resource, resource,
      pending_key_way_back(state.pending_keys_path(), resource, epoch, note)));
}

CliError pending_epoch_hidden(const TrustState& state, const std::string& resource, std::uint8_t epoch,
                              std::string_view made, std::size_t note) {
  return CliError::refused(fmt::format(
      "the owner's keys the service gives for {} hold no key at epoch {}, where this device made one for it "
      "(fingerprint {}, note {} of {}) that the service has not been seen to take; refusing them: this "
      "device holds that epoch to the key it made, as every epoch it made, until it sees the service take "
      "that key or another device's in its place. If another device of yours gave {} its key, its "
      "advanced-key-epochs names the epochs it made; once note {} is removed from {}, the next command takes "
      "the service's keys as on first sight",
      resource, epoch, made, note, state.pending_keys_path().string(), resource, note,
      state.pending_keys_path().string()));
}

std::string taken_instead(const std::string& resource, std::uint8_t epoch, std::string_view given,
                          std::string_view made) {
  return fmt::format(
      "korvella: the service holds epoch {} of {} under another key (fingerprint {}) than the one this "
      "device made for it (fingerprint {}), which it never took: another device shared it first, and this "
      "device takes its key from now on",
      epoch, resource, given, made);
}

// The first note of a pending key at this epoch of the resource, if any.
std::vector<PendingKey>::const_iterator first_pending_at(const std::vector<PendingKey>& pending,
                                                         std::string_view kind, std::string_view resource_id,
                                                         std::uint8_t epoch) {
  // The result points into `pending` itself: check_minted_keys subtracts begin() from it to number
  // the note, so both must come from the same vector.
  return std::ranges::find_if(
      pending, [&](const PendingKey& made) { return pending_at(made, kind, resource_id, epoch); });
}

// Looks at every note of the epoch, not just the first, because several keys may be pending there:
// with notes A and B at epoch 0, a served B still counts as this device's own.
bool pending_holds(const std::vector<PendingKey>& pending, std::string_view kind,
                   std::string_view resource_id, std::uint8_t epoch, std::string_view fingerprint) {
  return std::ranges::any_of(pending, [&](const PendingKey& made) {
    return pending_at(made, kind, resource_id, epoch) && made.fingerprint == fingerprint;
  });
}

}  // namespace

// Adds the note to the state only; the commit writes it. The id is tested first, so a refused id
// leaves no note behind.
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

// Sorts each ring key into one of four outcomes: passed over (unchecked, in the ledger, or nothing
// pending), noted as taken (it matches a pending note), accepted in place of the pending key, or
// refused. The first refusal ends the walk and drops the lines gathered so far, so the caller
// never announces a replacement from a refused ring.
Result<std::vector<std::string>> check_minted_keys(TrustState& state, records::ResourceKind kind,
                                                   std::string_view resource_id,
                                                   const crypto::ResourceKeyring& ring,
                                                   std::span<const std::uint8_t> unchecked) {
  std::vector<std::string> taken;
  if (!state.keeps_trust()) return taken;
  TRY_ASSIGN(const std::vector<PendingKey>* pending, state.pending_keys());
  const std::string kind_text = kind_word(kind);
  // With nothing pending for this resource there is nothing to compare, and the ledger is not even
  // read.
  if (std::ranges::none_of(*pending, [&](const PendingKey& key) {
        return key.kind == kind_text && key.resource_id == resource_id;
      }))
    return taken;
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  const std::string resource = fmt::format("{} {}", kind_text, resource_id);
  for (const auto& [epoch, key] : ring) {
    // Where the ledger holds a key, it decides, and the pending notes of that
    // epoch go with the next commit.
    if (std::ranges::find(unchecked, epoch) != unchecked.end() ||
        ledger->at(kind_text, resource_id, epoch) != nullptr)
      continue;
    const auto first = first_pending_at(*pending, kind_text, resource_id, epoch);
    if (first == pending->end()) continue;
    // The served key is compared with all pending notes of the epoch, while `first` only supplies
    // the fingerprint and note number for messages.
    std::string given = crypto::resource_key_fingerprint(key);
    if (pending_holds(*pending, kind_text, resource_id, epoch, given)) {
      note_taken_key(state, kind, resource_id, epoch, key);
      continue;
    }
    // Notes are numbered from one for people reading the file: the note at index 0 is note 1.
    const auto note = static_cast<std::size_t>(first - pending->begin()) + 1;
    // Another device's key is taken only with a ring that holds no key this
    // machine noted for anything else.
    TRY_ASSIGN(const auto elsewhere, noted_elsewhere(state, given, kind_text, resource_id, epoch));
    // This epoch's key is tested by itself before the whole ring, because this refusal can name
    // both the pending note and the place that holds the served key, which the ring-wide check
    // below cannot.
    if (elsewhere)
      return std::unexpected(
          served_elsewhere(state, resource, epoch, given, first->fingerprint, note, elsewhere->where));
    TRY(check_keys_noted_elsewhere(state, kind, resource_id, ring, unchecked));
    // The witness must already be recorded for exactly this kind, id, epoch and fingerprint when
    // this runs. A witness for the same epoch under another fingerprint does not help, so the
    // caller has to run keys_in_place_of_pending and the content check first.
    if (!state.witnessed({kind_text, std::string(resource_id), epoch, given}))
      return std::unexpected(unwitnessed(state, resource, epoch, given, first->fingerprint, note));
    // Noted as seen by the checks that follow, which let the pending note go.
    taken.push_back(taken_instead(resource, epoch, given, first->fingerprint));
  }
  return taken;
}

// Uses the same tests as check_minted_keys to pass over an epoch, and the two must stay in step:
// an epoch missed here would never be witnessed and would then be refused there. Nothing is noted
// or refused on the way. For example, with key A pending at epoch 0 and a ring giving B at 0 and C
// at 1, only epoch 0 with B's fingerprint is returned.
Result<std::vector<PendingKey>> keys_in_place_of_pending(TrustState& state, records::ResourceKind kind,
                                                         std::string_view resource_id,
                                                         const crypto::ResourceKeyring& ring,
                                                         std::span<const std::uint8_t> unchecked) {
  std::vector<PendingKey> found;
  if (!state.keeps_trust()) return found;
  TRY_ASSIGN(const std::vector<PendingKey>* pending, state.pending_keys());
  const std::string kind_text = kind_word(kind);
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  for (const auto& [epoch, key] : ring) {
    if (std::ranges::find(unchecked, epoch) != unchecked.end() ||
        ledger->at(kind_text, resource_id, epoch) != nullptr ||
        first_pending_at(*pending, kind_text, resource_id, epoch) == pending->end())
      continue;
    std::string given = crypto::resource_key_fingerprint(key);
    if (!pending_holds(*pending, kind_text, resource_id, epoch, given))
      found.push_back({kind_text, std::string(resource_id), epoch, std::move(given)});
  }
  return found;
}

// Walks the pending notes rather than the ring, since an epoch missing from the ring would not
// show up in a walk over it. With a note at epoch 0, a ring holding only epoch 1 is refused, while
// one holding 0 and 1 passes. An empty ring is refused as soon as one note of the resource has no
// ledger entry at its epoch.
Result<void> check_pending_epochs_served(TrustState& state, records::ResourceKind kind,
                                         std::string_view resource_id, const crypto::ResourceKeyring& ring) {
  if (!state.keeps_trust()) return {};
  TRY_ASSIGN(const std::vector<PendingKey>* pending, state.pending_keys());
  const std::string kind_text = kind_word(kind);
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  for (std::size_t i = 0; i < pending->size(); ++i) {
    const PendingKey& made = (*pending)[i];
    // Presence of the epoch is enough here, whatever key sits at it; check_minted_keys compares
    // the key itself.
    if (made.kind != kind_text || made.resource_id != resource_id || ring.contains(made.epoch) ||
        ledger->at(kind_text, resource_id, made.epoch) != nullptr)
      continue;
    return std::unexpected(pending_epoch_hidden(state, fmt::format("{} {}", kind_text, resource_id),
                                                made.epoch, made.fingerprint, i + 1));
  }
  return {};
}

}  // namespace korvella::core::trust
