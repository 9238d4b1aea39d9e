/*
 * Compares the epoch a route names with the highest one held, and refuses the write when the rule
 * does not allow it. The candidates come from the ring and the listed wraps, and for a task from
 * the ledger as well. They are gathered in that order, so the result also tells whether the ledger
 * alone supplied the newest epoch, which decides if the refusal explains a way back.
 */
#include "core/trust/newest_held_key.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/way_back.hpp"

namespace korvella::core::trust {
namespace {

// The newest epoch held, and the ledger's line when the ledger alone holds it.
struct NewestHeld {
  std::uint8_t epoch = 0;
  const HeldKey* noted = nullptr;
};

// Only a strictly higher epoch replaces the current one, so a tie keeps the earlier source. With
// epoch 2 in the ring, a ledger line at 2 leaves `noted` null, while a line at 3 sets it.
void take_newer(std::optional<NewestHeld>& newest, std::uint8_t epoch, const HeldKey* noted = nullptr) {
  if (!newest || epoch > newest->epoch) newest = NewestHeld{epoch, noted};
}

std::optional<NewestHeld> newest_of_keys(const HeldKeys& held) {
  std::optional<NewestHeld> newest;
  // The ring is ordered by epoch, so its last entry is the highest.
  if (!held.own.empty()) take_newer(newest, held.own.rbegin()->first);
  for (const std::uint8_t epoch : held.wrapped) take_newer(newest, epoch);
  return newest;
}

Result<std::optional<NewestHeld>> newest_held(TrustState& state, records::ResourceKind kind,
                                              std::string_view resource_id, const HeldKeys& held) {
  std::optional<NewestHeld> newest = newest_of_keys(held);
  if (kind != records::ResourceKind::Task) return newest;
  TRY_ASSIGN(const KeyLedger* ledger, state.ledger());
  // Only an epoch above every key held is the ledger's to name: where a key
  // is held too, removing the line would change nothing.
  for (const HeldKey* noted : ledger->of("task", resource_id)) take_newer(newest, noted->epoch, noted);
  return newest;
}

}  // namespace

Result<void> check_route_epoch(TrustState& state, records::ResourceKind kind, std::string_view resource_id,
                               std::uint8_t route_epoch, const HeldKeys& held, RouteEpoch rule) {
  TRY_ASSIGN(const auto newest, newest_held(state, kind, resource_id, held));
  // With 3 as the newest, route 2 is refused under both rules and route 4 passes only under
  // `not_older`. When nothing is held, any route passes.
  if (!newest || newest->epoch == route_epoch ||
      (rule == RouteEpoch::not_older && route_epoch > newest->epoch))
    return {};
  const std::string kind_text = ascii_lowercase(records::resource_kind_text(kind));
  std::string text = fmt::format(
      "the sharing route's {} key epoch {} is not the newest held epoch {}; refusing to overwrite encrypted "
      "content",
      kind_text, route_epoch, newest->epoch);
  if (const HeldKey* noted = newest->noted) {
    text += ". " + ledger_way_back({state.key_epochs_path(), noted->line, key_ledger_line(*noted)},
                                   fmt::format("{} {}", kind_text, resource_id), noted->epoch,
                                   noted->fingerprint);
  }
  return std::unexpected(CliError::refused(std::move(text)));
}

}  // namespace korvella::core::trust
