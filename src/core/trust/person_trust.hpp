#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/trust/trust_state.hpp"
#include "records/public_keys.hpp"
#include "records/sharing.hpp"

// May I seal to this person? And may I take the key a grant carries as its
// owner's? The service answers both with keys it chooses, so each answer is
// held against what this machine pinned before, and pinned when it is the
// first.
namespace korvella::core::trust {

// A person's published sealing key, fit to seal to.
struct TrustedPerson {
  Bytes sealing_key;        // X25519
  std::string fingerprint;  // of sealing_key
  // This machine had pinned neither the address nor a sealing key of the
  // account before this operation: it never sealed to them.
  bool first_seen = false;
};

// The keys the service answers for `email` (a person named by the user or by
// a grant), checked before anything is sealed to them: both keys whole
// (base64, 32 bytes, not all zero); the account's pinned keys, if any, the
// same; the address, if pinned, still at the same account with the same keys.
// What is not pinned yet is pinned in `state` (committed by the caller before
// it seals). `label` names the sealing key in the refusal of one that is not
// base64 ("member X25519 public key"). Without a configuration folder this
// refuses (Config): a person's keys are taken on the service's word only once.
[[nodiscard]] Result<TrustedPerson> check_person(TrustState& state, std::string_view email,
                                                 const records::PublicKey& published, std::string_view label);

// One key of an account, named by the service without an address (the
// claimer of an invitation, an organization admin), checked against the
// account's pin and pinned when new; true when the account had no key of that
// kind pinned (first seen). `who` names the account in the refusal. Without a
// configuration folder this refuses (Config).
enum class PeerKeyKind { sealing, signing };
[[nodiscard]] Result<bool> check_account_key(TrustState& state, std::string_view account_id,
                                             std::string_view who, PeerKeyKind kind, ByteView key);

// The role a grant's owner signed, as the member opened it.
struct SignedRole {
  std::string resource_id;
  std::string member_id;
  std::string role;
  std::uint32_t key_epoch = 0;
  std::string sig;  // base64

  bool holds_under(ByteView owner_key) const;
};

// Whether the key of a member's grant may be used: its role must be signed by
// the owner key this machine pinned for the grant's resource and for the
// grant's owner account (when the grant names one), each pinned from the first
// grant that verified, so that a grant re-signed under another key, whichever
// owner id it names, is refused. An owner who published a new key later keeps
// the old grants working: they verify under the pin. On first sight the key the
// service serves (`served_owner_key`) decides, and is pinned for the resource
// and the account.
[[nodiscard]] Result<void> check_grant_owner(TrustState& state, const records::ShareGrant& grant,
                                             const SignedRole& role,
                                             const std::optional<Bytes>& served_owner_key);

}  // namespace korvella::core::trust
