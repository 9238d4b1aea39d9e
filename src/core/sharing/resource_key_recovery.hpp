#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/key_recovery_cache.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/resource_kind.hpp"
#include "session/session.hpp"

// The keys of one shared task or project, through every door this account
// holds: the owner's wrapped copy, the member's sealed epoch keys or grant, a
// parent project's child-key wraps, and organization keys. Nothing here writes
// to the service.
//
// Writers that seal at the current epoch take `recover_resource_key` and word
// their own refusal when it finds nothing; readers, and writers that must match
// an epoch the service names, take a whole ring.
namespace korvella::core::sharing {

// The current key and its epoch: the owner door, then the member door (the
// newest of the key the member's grant carries and the epoch keys sealed to the
// member since), then (projects only) the organization door's highest epoch.
// None means no door opened: nothing was stored, or what was stored does not
// open here. A request that fails (anything but the 404 an endpoint answers as
// absent) is returned, since its callers write and "no key" would send them
// on as if the resource had none. It is refused too when material this
// account would seal under is refused on trust (core/trust): a grant whose
// owner signature does not verify under the owner key pinned for it (the
// error names the grant), or keys that the key ledger or the rest of the
// answer contradict. The owner's current key is held against the owner's
// epochs, which are listed for it.
[[nodiscard]] Result<std::optional<KeyAtEpoch>> recover_resource_key(session::Session& session, ByteView dek,
                                                                     records::ResourceKind kind,
                                                                     std::string_view resource_id);

// The owner door's current key, else the member door's, with the same refusals.
[[nodiscard]] Result<std::optional<KeyAtEpoch>> open_current_resource_key(KeyRecovery& recovery,
                                                                          records::ResourceKind kind,
                                                                          std::string_view resource_id);

// The key a member's grant carries, once the owner's signature on it held under
// the owner key pinned for the grant (pinned now when it is the first).
// Refused otherwise, naming the grant.
[[nodiscard]] Result<KeyAtEpoch> trusted_grant_key(trust::TrustState& trust, const records::ShareGrant& grant,
                                                   GrantKey opened);

// Every epoch this account holds of the resource; with a parent (the task's
// project) also the keys wrapped under the parent's epochs. The ring may be
// empty. A failed grant listing and every failure of the resolver are returned.
[[nodiscard]] Result<ResourceKeyring> load_resource_keyring(session::Session& session, ByteView dek,
                                                            std::optional<std::string_view> parent_id,
                                                            records::ResourceKind kind,
                                                            std::string_view resource_id);

// The same, with every failure giving an empty ring: for readers, which mark
// what does not open; a refusal on trust is said once on standard error. A
// writer takes `load_resource_keyring`.
ResourceKeyring resource_keyring(session::Session& session, ByteView dek,
                                 std::optional<std::string_view> parent_id, records::ResourceKind kind,
                                 std::string_view resource_id);

// The lenient ring of a writer that goes on without a key it cannot have
// (another door, a refusal of its own), except where a read failed: a ring
// that did not arrive is no answer, and is returned as the failure it is.
[[nodiscard]] Result<ResourceKeyring> keyring_unless_failed_read(session::Session& session, ByteView dek,
                                                                 std::optional<std::string_view> parent_id,
                                                                 records::ResourceKind kind,
                                                                 std::string_view resource_id);

// The ring of one resource from its own epochs, merged with what its parent's
// wraps give (its own keys win at equal epochs), else a project's organization
// keys. A parent equal to the resource or the nil id counts as none. Takes
// from the cache whatever it holds and fills it with what it fetches. Keys
// refused on trust (one key under two epochs, a key the ledger saw at another
// epoch, an owner ring short of the epoch this device advanced to) end a
// recovery for sealing, and leave the resource without keys on a read; a grant
// that is not trusted gives no key, so what only it would open stays
// unreadable. Keys of older child-key wraps are not held to the epoch checks.
[[nodiscard]] Result<ResourceKeyring> resolve_resource_keyring(KeyRecovery& recovery,
                                                               std::optional<std::string_view> parent_id,
                                                               records::ResourceKind kind,
                                                               std::string_view resource_id);

// The resource's own epochs: owner records, else the member's epoch keys, else
// the member's sealed grant. With a grant, its sealed material is asked for
// whenever the epoch keys hold an epoch not noted here, and the ring is held
// to the key it carries; keys it cannot vouch for (material withheld or not
// opening, a grant not trusted), and epoch keys served with no grant listed
// at all, are used but not noted at the epochs not noted here, and the
// command says so once (trust/key_warnings.hpp). The result is kept in the
// cache as resolved.
[[nodiscard]] Result<ResourceKeyring> load_epoch_keyring(KeyRecovery& recovery, records::ResourceKind kind,
                                                         std::string_view resource_id, bool has_parent);

}  // namespace korvella::core::sharing
