#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/trust/trust_state.hpp"
#include "records/resource_keys.hpp"
#include "records/resource_kind.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

namespace korvella::core::sharing {

using ResourceName = std::pair<records::ResourceKind, std::string>;

// The key material of one read. An entry in the owner, member or wrap maps
// means the service was already asked about that resource (or parent) and the
// entry is its whole answer, even when empty; only a missing entry sends a
// request. Everything but the resolved rings is still wrapped or sealed.
struct KeyRecoveryCache {
  std::map<ResourceName, std::vector<records::ResourceKeyEpoch>> owner_epochs;
  std::map<ResourceName, std::vector<records::EpochKey>> member_epoch_keys;
  // Under `name_with_folded_key` (resource id, the grant's kind text).
  std::map<std::pair<std::string, std::string>, records::SealedGrant> sealed_grants;
  std::map<ResourceName, ResourceKeyring> resolved_keyrings;
  // The epochs of a resolved ring whose keys are used but not noted: no
  // grant's sealed material vouched for them.
  std::map<ResourceName, std::vector<std::uint8_t>> unvouched_epochs;
  // Parent id, then child id, then that child's wraps in answer order.
  std::map<std::string, std::map<std::string, std::vector<records::ResourceKeyWrap>>> wraps_by_parent;
};

// What the keys are recovered for. A read shows a resource whose keys are
// refused on trust as unreadable and goes on with the rest; a write that would
// seal under them is refused.
enum class KeyUse { read, seal };

// What the resolvers share during one recovery: the session (a token refresh
// may replace its tokens), the account data key, the sharing secret when there
// is one, the account's grants, the cache, and what this machine trusts (read
// once; what the recovery learns is written by `trust.commit()`).
struct KeyRecovery {
  session::Session& session;
  ByteView dek;
  std::optional<SecretBytes> sharing_secret;
  std::vector<records::ShareGrant> grants;
  KeyRecoveryCache cache;
  trust::TrustState trust;
  KeyUse use = KeyUse::seal;
};

inline KeyRecovery new_key_recovery(session::Session& session, ByteView dek,
                                    std::optional<SecretBytes> secret,
                                    std::vector<records::ShareGrant> grants, KeyUse use) {
  return KeyRecovery{session, dek, std::move(secret), std::move(grants), {}, trust::TrustState(session), use};
}

}  // namespace korvella::core::sharing
