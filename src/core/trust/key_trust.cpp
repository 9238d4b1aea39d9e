/*
 * Decides whether the keys an answer gives for a resource may be used, by turning each key into a
 * fingerprint and holding it against the rest of the answer, the key ledger and the other notes
 * reached through `TrustState`. `check_resource_keys` runs the tests in order and notes the keys
 * only once all have passed, so a refused answer adds no seen key. The helpers above it word the
 * refusals and test an owner's ring for gaps. The remaining functions compare a single key with a
 * grant or the ledger, or note a key made here. The ring is taken to run in ascending epoch order:
 * its first and last entries serve as the lowest and newest epoch.
 */
#include "core/trust/key_trust.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/minted_keys.hpp"
#include "core/trust/noted_elsewhere.hpp"
#include "core/trust/noted_epoch_keys.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "core/trust/way_back.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

// One key of the answer, reduced to its fingerprint once so that the comparisons below work on
// text rather than on the key.
struct ServedEpoch {
  std::uint8_t epoch = 0;
  std::string fingerprint;
};

// Lower case matters: the ledger compares kinds exactly with the "task" and "project" of its
// lines, so another spelling would miss every line that carries a kind.
std::string kind_of(records::ResourceKind kind) { return ascii_lowercase(records::resource_kind_text(kind)); }

std::string name_of(records::ResourceKind kind, std::string_view resource_id) {
  return fmt::format("{} {}", kind_of(kind), resource_id);
}

// The way back from a refusal that the ledger's line of `key` decides.
std::string way_back(const TrustState& state, const std::string& resource, const HeldKey& key) {
  // `key.line` is 0 for a key noted since the file was read; it is passed on as it is.
  return ledger_way_back({state.key_epochs_path(), key.line, key_ledger_line(key)}, resource, key.epoch,
                         key.fingerprint);
}

CliError older_key(const TrustState& state, const std::string& resource, std::uint8_t served,
                   const HeldKey& advanced) {
  return CliError::refused(
      fmt::format("the service gives epoch {} as the newest key of {}, but this device advanced it to epoch "
                  "{}; refusing the older key (a member who left may hold it). {}",
                  served, resource, advanced.epoch, way_back(state, resource, advanced)));
}

CliError key_again(const TrustState& state, const std::string& resource, const HeldKey& seen,
                   std::uint8_t served) {
  return CliError::refused(
      fmt::format("the service gives the key of epoch {} of {} again as epoch {}; refusing it. {}",
                  seen.epoch, resource, served, way_back(state, resource, seen)));
}

// `first` is the epoch that comes earlier in the ring; its holders are the ones the message names
// as able to open what is sealed at `second`.
CliError repeated_in_answer(const std::string& resource, std::uint8_t first, std::uint8_t second) {
  return CliError::refused(
      fmt::format("the service gives the same key for epochs {} and {} of {}; refusing it: what is sealed "
                  "under it would be open to whoever held the key of epoch {}",
                  first, second, resource, first));
}

// "0-2, 5": the epochs as runs, for a message.
std::string epoch_runs(std::span<const ServedEpoch> served) {
  std::string text;
  for (std::size_t i = 0; i < served.size();) {
    // Epochs 0, 1, 2, 5 give a first run from index 0 to 2, written "0-2", then "5" alone. The sum
    // `epoch + 1` is an int, so 255 does not wrap round to match 0.
    std::size_t last = i;
    while (last + 1 < served.size() && served[last + 1].epoch == served[last].epoch + 1) ++last;
    if (!text.empty()) text += ", ";
    text += last == i ? fmt::format("{}", served[i].epoch)
                      : fmt::format("{}-{}", served[i].epoch, served[last].epoch);
    i = last + 1;
  }
  return text;
}

CliError owner_epoch_missing(const TrustState& state, records::ResourceKind kind, const std::string& resource,
                             std::span<const ServedEpoch> served, std::uint8_t missing,
                             const HeldKey* noted) {
  // A ledger entry gives the strongest reason and comes before the kind's general rule. The gap
  // search passes null, so its refusals cite the rule even where the ledger happens to hold that
  // epoch.
  const std::string why =
      noted != nullptr ? fmt::format("which this device {}", noted->made ? "made" : "opened")
      : kind == records::ResourceKind::Project
          ? std::string("yet a project's owner keeps its key at every epoch from 0 to the newest")
          : std::string("yet a task's owner keeps its key at every epoch from its first to its newest");
  std::string text = fmt::format(
      "the owner's keys the service gives for {} hold epochs {} but not epoch {}, {}; refusing them: "
      "with an epoch hidden, the newest may be an older key served as a new one",
      resource, epoch_runs(served), missing, why);
  // Only a refusal that rests on a ledger line has a line to point the user to.
  if (noted != nullptr) text += ". " + way_back(state, resource, *noted);
  return CliError::refused(std::move(text));
}

// An owner's ring: every epoch from the first its resource can have to the
// newest, every epoch this machine made (it sent the owner a copy of each),
// and every epoch noted here from the ring's first on. An epoch only seen
// below a task's first is not the owner's to keep: a task's own ring starts
// where its owner first gave it a key, and a machine may have opened lower
// epochs through the project's ring before (a member gave the task its key,
// then the owner moved it out of the project at the next epoch).
Result<void> check_owner_ring(const TrustState& state, records::ResourceKind kind,
                              const std::string& resource, std::span<const ServedEpoch> served,
                              std::span<const HeldKey* const> held) {
  const auto served_at = [&](std::uint8_t epoch) {
    return std::ranges::find(served, epoch, &ServedEpoch::epoch) != served.end();
  };
  const unsigned first = kind == records::ResourceKind::Project ? 0U : served.front().epoch;
  // The counter is wider than an epoch: with a newest epoch of 255, an 8-bit one would wrap to 0
  // and never end the loop. A task served 2, 3 and 5 is refused for 4; a project served 1 and 2 is
  // refused for 0.
  for (unsigned epoch = first; epoch <= served.back().epoch; ++epoch) {
    if (!served_at(static_cast<std::uint8_t>(epoch)))
      return std::unexpected(
          owner_epoch_missing(state, kind, resource, served, static_cast<std::uint8_t>(epoch), nullptr));
  }
  // The gaps between first and newest are already ruled out, so this catches epochs outside that
  // range. For a task served 2 to 4, a noted epoch 6 is refused, and so is a made epoch 1, while a
  // merely seen epoch 1 passes.
  for (const HeldKey* key : held) {
    const bool kept_by_owner = key->made || key->epoch >= first;
    if (kept_by_owner && !served_at(key->epoch))
      return std::unexpected(owner_epoch_missing(state, kind, resource, served, key->epoch, key));
  }
  return {};
}

}  // namespace

Result<void> check_resource_keys(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                                 const crypto::ResourceKeyring& ring, KeyDoor door,
                                 std::span<const std::uint8_t> unchecked, NoteKeys note) {
  std::vector<ServedEpoch> served;
  for (const auto& [epoch, key] : ring) {
    // An epoch skipped here is missing from `served`, so it takes no part in the duplicate test
    // and is not noted at the end.
    if (std::ranges::find(unchecked, epoch) != unchecked.end()) continue;
    served.push_back({epoch, crypto::resource_key_fingerprint(key)});
  }
  // Nothing left to check is a pass. The calls to `front()` and `back()` further down need at
  // least one entry.
  if (served.empty()) return {};
  const std::string resource = name_of(kind, resource_id);
  for (std::size_t later = 0; later < served.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      if (served[earlier].fingerprint == served[later].fingerprint)
        return std::unexpected(repeated_in_answer(resource, served[earlier].epoch, served[later].epoch));
    }
  }
  // Keys a first share made here; keys that are only used settle none of them.
  std::vector<std::string> taken_instead;
  if (note == NoteKeys::yes) {
    TRY_ASSIGN(taken_instead, check_minted_keys(state, kind, resource_id, ring, unchecked));
  }
  TRY(check_noted_epoch_keys(state, kind, resource_id, ring, unchecked));
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  const std::string kind_text = kind_of(kind);
  // These pointers lead into the ledger and hold only until its next `add`, so every use of them
  // comes before the noting loop at the end.
  const auto held = ledger->of(kind_text, resource_id);
  const HeldKey* newest_made = nullptr;
  for (const HeldKey* key : held) {
    if (key->made && (newest_made == nullptr || key->epoch > newest_made->epoch)) newest_made = key;
  }
  // With epochs 3 and 5 made here, an answer ending at 4 is refused and one ending at 5 goes on.
  // Other doors skip this, as they need not give the newest epoch.
  if (door == KeyDoor::owner && newest_made != nullptr && served.back().epoch < newest_made->epoch)
    return std::unexpected(older_key(state, resource, served.back().epoch, *newest_made));
  // Matches by fingerprint alone: a key noted at epoch 2 and served as epoch 4 is refused, even
  // when its ledger entry is only a seen one.
  for (const auto& entry : served) {
    for (const HeldKey* key : held) {
      if (key->fingerprint == entry.fingerprint && key->epoch != entry.epoch)
        return std::unexpected(key_again(state, resource, *key, entry.epoch));
    }
  }
  if (door == KeyDoor::owner) {
    TRY(check_keys_noted_elsewhere(state, kind, resource_id, ring, unchecked));
    TRY(check_pending_epochs_served(state, kind, resource_id, ring));
    TRY(check_owner_ring(state, kind, resource, served, held));
  }
  // Held back until every check has passed, so a refusal is not preceded by these lines.
  for (const auto& line : taken_instead) print_diagnostic(line);
  if (note == NoteKeys::no) return {};
  // Noted as seen. `KeyLedger::add` leaves an epoch it already holds unchanged for such a key, so
  // a made mark is not lost.
  for (auto& entry : served)
    state.note_key({kind_text, std::string(resource_id), entry.epoch, std::move(entry.fingerprint), false});
  return {};
}

Result<void> check_grant_epoch(records::ResourceKind kind, std::string_view resource_id,
                               const crypto::ResourceKeyring& ring, std::uint8_t epoch, ByteView grant_key) {
  // A ring without this epoch has nothing to contradict the grant and passes. The keys are
  // compared in constant time, and the refusal shows their fingerprints only.
  const auto served = ring.find(epoch);
  if (served == ring.end() || equal_in_constant_time(served->second, grant_key)) return {};
  return std::unexpected(CliError::refused(
      fmt::format("the key the service gives for epoch {} of {} is not the one the owner's grant carries "
                  "(fingerprint {}, given {}); refusing it",
                  epoch, name_of(kind, resource_id), crypto::resource_key_fingerprint(grant_key),
                  crypto::resource_key_fingerprint(served->second))));
}

Result<bool> holds_noted_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                             std::uint8_t epoch, ByteView key) {
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  // A made or a seen entry will do. Another key at this epoch gives false rather than an error; an
  // error means the ledger could not be had.
  const HeldKey* noted = ledger->at(kind_of(kind), resource_id, epoch);
  return noted != nullptr && noted->fingerprint == crypto::resource_key_fingerprint(key);
}

Result<void> note_made_key(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                           std::uint8_t epoch, ByteView key) {
  // Checked before noting because the ledger's reader refuses a line whose resource is not an id,
  // so such a note would make the file read as damaged.
  if (!is_trust_id(resource_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the resource id {} cannot be noted in the key ledger; refusing to make a key for it",
                    utf8_lossy(resource_id))));
  }
  // The closing true marks the key as made, which lets `KeyLedger::add` replace a different
  // fingerprint held at this epoch.
  state.note_key(
      {kind_of(kind), std::string(resource_id), epoch, crypto::resource_key_fingerprint(key), true});
  return {};
}

}  // namespace korvella::core::trust
