#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/trust/person_trust.hpp"
#include "records/resource_keys.hpp"
#include "records/resource_kind.hpp"
#include "records/sharing.hpp"

// The doors through which this account reaches a resource key, one opener per
// stored form. A door that does not open yields nothing: material that another
// party may have tampered with or that was sealed for someone else is never an
// error by itself, and the caller decides what a missing key means.
namespace korvella::core::sharing {

// Owner door: a key wrapped under the account data key, nonce then ciphertext,
// no associated data.
std::optional<SecretBytes> open_owner_key(std::string_view wrapped_rk_dek, ByteView dek);

// Member door: a key sealed to the account's sharing key.
std::optional<SecretBytes> open_member_key(std::string_view sealed_rk, ByteView sharing_secret);

// Member door through a grant's sealed material: the 32-byte key at the epoch
// the owner signed into the role, whatever epoch the material or the listing
// names (the service writes those, and a role change signs a later epoch than
// the one the grant was made at). The signed role must name the resource
// being opened and the grant's member (when the listing names one): a payload
// signed for another resource or member would file a key where it does not
// belong. Material whose owner key is
// not base64 is not opened at all. Whether the signature holds, under the owner
// key the material names, is for the caller to judge: the service names that
// key too, so the signed role comes back to be checked under the owner's pin.
struct GrantKey {
  KeyAtEpoch key;
  bool signature_verified = false;  // under the key the material names
  Bytes owner_signing_key;          // that key
  trust::SignedRole role;
};
std::optional<GrantKey> open_grant_key(const records::SealedGrant& material, ByteView sharing_secret,
                                       std::string_view resource_id,
                                       const std::optional<std::string>& member_user_id);

// Organization door: the first held organization key that opens the box to
// exactly 32 bytes.
std::optional<SecretBytes> open_org_resource_key(std::string_view sealed_rk,
                                                 std::span<const SecretBytes> org_keys);

// The grant that opens the member door: the first incoming, accepted grant of
// this resource and kind ("task"/"project", ASCII case ignored).
const records::ShareGrant* current_grant(std::span<const records::ShareGrant> grants,
                                         std::string_view resource_id, records::ResourceKind kind);

// Where prefetched sealed-grant material is filed: the id as given, the kind
// text in ASCII lower case.
std::pair<std::string, std::string> name_with_folded_key(std::string_view resource_id,
                                                         std::string_view resource_kind);

// The wrap through which a child's key is reached under one parent epoch, and
// the child epoch it gives (a wrap without one counts as the parent's epoch).
// Of the candidates at the highest child epoch the first is chosen; when a later
// one at that epoch differs from it, nothing is, since conflicting wraps are not
// guessed between.
struct ChosenWrap {
  const records::ResourceKeyWrap* wrap = nullptr;
  std::uint8_t child_epoch = 0;
};
std::optional<ChosenWrap> latest_child_key_wrap(std::span<const records::ResourceKeyWrap> wraps,
                                                std::string_view child_resource_id,
                                                std::uint8_t parent_epoch);

// Opens a wrap under the parent key: bound to both ids and both epochs when
// the wrap names a child epoch, to the older three-part binding otherwise.
[[nodiscard]] Result<SecretBytes> unwrap_child_key(const records::ResourceKeyWrap& wrap, ByteView parent_key,
                                                   std::string_view child_resource_id,
                                                   std::string_view parent_resource_id,
                                                   std::uint8_t parent_epoch);

// Parent door, ring form: every wrap of the child whose parent epoch the
// parent ring holds is opened and filed at its child epoch, a later wrap
// replacing an earlier one. Wraps that name an epoch outside 0..255 or do not
// open are skipped. An older wrap names no child epoch and files the one child
// key at each parent epoch it is wrapped under: the epochs it filled are listed
// apart, as they are not the child's own epochs. `parent_epochs` gives, for
// each child epoch filed, the parent epoch whose key opened it: a child key is
// held no more firmly than that key.
struct ChildKeys {
  ResourceKeyring ring;
  std::vector<std::uint8_t> legacy_epochs;
  std::map<std::uint8_t, std::uint8_t> parent_epochs;
};
ChildKeys open_child_wraps(std::span<const records::ResourceKeyWrap> wraps,
                           const ResourceKeyring& parent_ring, std::string_view child_resource_id,
                           std::string_view parent_resource_id);

}  // namespace korvella::core::sharing
