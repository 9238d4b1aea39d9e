/*
 * Compares the keys of a ring with those the ledger holds for the same resource and epochs, and
 * refuses the ring when any differ. check_noted_epoch_keys gathers the differing epochs, turns
 * each into the trust file lines behind it, sorts those lines, and builds from them the cause, the
 * message and the way back. The gathered epochs point into the ledger taken from the state, so
 * that ledger has to stay as it is until the refusal is built.
 */
#include "core/trust/noted_epoch_keys.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/way_back.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

// An epoch of the ring at which the ledger holds another key.
struct OtherKeyNoted {
  const HeldKey* noted;
  // Fingerprint of the ring's key; it differs from noted->fingerprint, as an entry is made only on
  // a mismatch.
  std::string given;
};

std::string noted_epoch_line(const LedgerKey& key) {
  std::string text = key_ledger_lines(std::span(&key, 1));
  // Drops the last character of the one-key text. pop_back needs a non-empty string, so
  // key_ledger_lines must give some text for a single key.
  text.pop_back();
  return text;
}

// The line of the epoch's key, then the lines an earlier build added at that
// epoch after it that hold another key than the one given.
void add_lines_of(const TrustState& state, const KeyLedger& ledger, const OtherKeyNoted& epoch,
                  std::vector<TrustFileLine>& lines) {
  const HeldKey& noted = *epoch.noted;
  lines.push_back({state.key_epochs_path(), noted.line, key_ledger_line(noted)});
  for (const DroppedLedgerKey& dropped : ledger.dropped()) {
    const LedgerKey& key = dropped.key;
    // An empty kind on either side matches any kind. A dropped line that agrees with the given key
    // is passed over: with A noted, B and C dropped and B given, the lines listed are A and C.
    if (key.resource_id != noted.resource_id || key.epoch != noted.epoch || key.fingerprint == epoch.given ||
        (!key.kind.empty() && !noted.kind.empty() && key.kind != noted.kind))
      continue;
    lines.push_back(
        {state.key_epochs_path(), static_cast<std::uint32_t>(dropped.line), noted_epoch_line(key)});
  }
}

std::string other_keys_text(std::string_view resource, std::span<const OtherKeyNoted> epochs) {
  const auto whose = [](const HeldKey& noted) {
    return noted.made ? "advanced it to" : "opened at that epoch";
  };
  // front() needs at least one epoch; the caller returns early when there is none.
  const HeldKey& first = *epochs.front().noted;
  std::string text = fmt::format(
      "the key the service gives for epoch {} of {} is not the one this device {} "
      "(fingerprint {}, given {})",
      first.epoch, resource, whose(first), first.fingerprint, epochs.front().given);
  for (const auto& more : epochs.subspan(1)) {
    text += fmt::format(", nor is the one for epoch {} (fingerprint {}, {}, given {})", more.noted->epoch,
                        more.noted->fingerprint, more.noted->made ? "advanced to here" : "opened here",
                        more.given);
  }
  text += epochs.size() == 1 ? "; refusing it" : "; refusing them";
  // One epoch opened rather than made here is enough to add the closing reason; when all were made
  // here it is left out.
  const bool opened =
      std::ranges::any_of(epochs, [](const OtherKeyNoted& epoch) { return !epoch.noted->made; });
  if (opened) text += ": an epoch's key never changes";
  return text;
}

// What decided the refusal: the resource and its lines, as this command read them.
std::string refusal_cause(std::string_view resource, std::span<const TrustFileLine> lines) {
  std::string cause(resource);
  for (const auto& line : lines)
    cause += line.number == 0 ? "|" + line.text : "|" + std::to_string(line.number);
  return cause;
}

}  // namespace

Result<void> check_noted_epoch_keys(TrustState& state, records::ResourceKind kind,
                                    std::string_view resource_id, const crypto::ResourceKeyring& ring,
                                    std::span<const std::uint8_t> unchecked) {
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  const std::string kind_text = ascii_lowercase(records::resource_kind_text(kind));
  std::vector<OtherKeyNoted> epochs;
  for (const auto& [epoch, key] : ring) {
    if (std::ranges::find(unchecked, epoch) != unchecked.end()) continue;
    const HeldKey* noted = ledger->at(kind_text, resource_id, epoch);
    // An epoch the ledger does not hold has nothing to contradict, so it passes.
    if (noted == nullptr) continue;
    std::string given = crypto::resource_key_fingerprint(key);
    if (noted->fingerprint != given) epochs.push_back({noted, std::move(given)});
  }
  if (epochs.empty()) return {};
  std::vector<TrustFileLine> lines;
  for (const auto& epoch : epochs) add_lines_of(state, *ledger, epoch, lines);
  // In the file's order; lines this command noted, which have no number, last.
  std::ranges::stable_sort(lines, [](const TrustFileLine& a, const TrustFileLine& b) {
    // Number 0 sorts as the largest value, so 0, 12, 5 becomes 5, 12, 0; the stable sort keeps
    // unnumbered lines in the order they were added.
    return (a.number == 0 ? UINT32_MAX : a.number) < (b.number == 0 ? UINT32_MAX : b.number);
  });
  const std::string resource = fmt::format("{} {}", kind_text, resource_id);
  const HeldKey& first = *epochs.front().noted;
  // Each epoch adds at least its noted line, so a single line means a single epoch, and `first` is
  // the key on that line.
  const std::string way_back = lines.size() == 1
                                   ? ledger_way_back(lines.front(), resource, first.epoch, first.fingerprint)
                                   : ledger_lines_way_back(lines, resource);
  return std::unexpected(CliError::refused(state.refusal_once(
      refusal_cause(resource, lines), other_keys_text(resource, epochs) + ". " + way_back)));
}

}  // namespace korvella::core::trust
