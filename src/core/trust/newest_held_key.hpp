#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/trust/trust_state.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/resource_kind.hpp"

// Which epoch a write may seal under. The service's route names the resource
// and epoch, but an epoch older than the newest this writer holds is a key
// that whoever held it then (a member since removed) still holds: content
// sealed under it is open to them again. So every write route is held to the
// newest epoch of the resource held here, which is decided here alone.
namespace korvella::core::trust {

// What a writer holds of one resource's epochs, beside what its key ledger
// notes.
struct HeldKeys {
  // Its own ring, as this writer opened it.
  const crypto::ResourceKeyring& own;
  // The child epochs that the wraps of its key under a parent bind, as the
  // service lists them: the service's own listing shows the key moved on,
  // whatever its route says. Older wraps bind none and are not among them.
  std::span<const std::uint8_t> wrapped = {};
};

// How the route's epoch is held to the newest one held.
enum class RouteEpoch {
  // Exactly that epoch: a project's key is sealed under from its own ring
  // alone, so a route above it names a key this writer lacks as well.
  newest,
  // That epoch or a later one: a task's key above its own ring may still be
  // reached through its parent's door.
  not_older,
};

// Refused, "the sharing route's {task|project} key epoch {route} is not the
// newest held epoch {newest}; refusing to overwrite encrypted content", when
// the route's epoch is below the newest held (or, for `RouteEpoch::newest`,
// is not it). Held: the epochs of `held`, and for a task every epoch its
// ledger notes, made here or seen, since a task's epochs only ever move on
// (nor does an honest service list a wrap above them). That a parent's wrap
// at the route's epoch opens proves nothing: every older wrap still opens.
// A project's notes do not count: a read notes an organization's door as it
// lists it, with an epoch a re-key staged above the project's own, which the
// project may never reach. Where only the ledger holds the newest epoch, the
// refusal names its line and the way back.
[[nodiscard]] Result<void> check_route_epoch(TrustState& state, records::ResourceKind kind,
                                             std::string_view resource_id, std::uint8_t route_epoch,
                                             const HeldKeys& held, RouteEpoch rule);

}  // namespace korvella::core::trust
