#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/org_key_seals.hpp"
#include "crypto/resource_keyring.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// The organization private key: opened from this account's own "AdminSeal"
// grant, kept in the session for the rest of its life, never written anywhere.
// Only admins hold such a grant, so whatever needs the key is admin work.
namespace korvella::core::organizations {

// The organization private key (32 bytes) at the `currentOrgKeyEpoch` of the
// record it was opened for; wiped on release.
struct HeldOrgKey {
  SecretBytes private_key;
};

// The key of every epoch that this account's "AdminSeal" grants open, the
// current one included, for reading what was sealed under older keys. Epochs
// outside 0..255 are never filed; a grant that does not open is skipped.
struct OrgKeyEpochs {
  HeldOrgKey current;
  crypto::ResourceKeyring by_epoch;
};

// The epoch as the byte that sealed-blob headers carry; Refused "organization
// key epoch {} is outside the supported 0..255 range" otherwise.
[[nodiscard]] Result<std::uint8_t> check_org_key_epoch(std::int32_t epoch);

// Appends a copy unless equal bytes are already held.
using sharing::remember_org_key;
// Puts a copy first, removing (and wiping) every equal entry: the key that the
// organization door tries first and that project re-keys seal to.
void prefer_org_key(session::Session& session, ByteView key);

// Opens the first "AdminSeal" grant at the organization's current epoch with
// this account's sharing secret and remembers the key in the session. Refused
// when there is no such grant ("...only an admin can run this") or no sharing
// secret; a grant that does not open is a Crypto error.
[[nodiscard]] Result<HeldOrgKey> open_org_key(session::Session& session, const records::Organization& org);

// The same, for a caller to whom a key that is not held is an answer too:
// none when the grants were read and none opens (no current "AdminSeal", no
// sharing secret, a seal that does not open). Only grants that could not be
// read (the request failed, the answer did not decode) are an error: they
// say nothing about whether the key is held.
[[nodiscard]] Result<std::optional<HeldOrgKey>> held_org_key(session::Session& session,
                                                             const records::Organization& org);

// The same request and checks, also opening the grants of older epochs.
[[nodiscard]] Result<OrgKeyEpochs> open_org_key_epochs(session::Session& session,
                                                       const records::Organization& org);

// The organization with exactly this id among the account's organizations,
// with its key opened: the way in for every operation that needs the key.
// Refused "the organization is unavailable to this session" when not listed.
struct OrgWithKey {
  records::Organization org;
  HeldOrgKey key;
};
[[nodiscard]] Result<OrgWithKey> org_for_session(session::Session& session, std::string_view org_id);

// The listed organization alone, without opening its key.
[[nodiscard]] Result<records::Organization> find_organization(session::Session& session,
                                                              std::string_view org_id);

}  // namespace korvella::core::organizations
