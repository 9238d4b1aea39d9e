#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/trust/person_trust.hpp"
#include "records/public_keys.hpp"
#include "session/session.hpp"

// A person's published sharing key, looked up by the address a share names
// and held against what this machine pinned (core/trust) before anything is
// sealed to them: the service answers every lookup, so it could answer a key
// of its own, or another account, for a known address.
namespace korvella::core::sharing {

struct LookedUpPerson {
  records::PublicKey published;
  trust::TrustedPerson trusted;
};

inline constexpr std::string_view k_member_key_label = "member X25519 public key";

// None when the address has published no key. What is new is pinned in
// `trust`, for the caller to commit once it is sure to seal.
[[nodiscard]] Result<std::optional<LookedUpPerson>> look_up_person(
    session::Session& session, trust::TrustState& trust, std::string_view email,
    std::string_view label = k_member_key_label);

// The same, with what it pinned written at once.
[[nodiscard]] Result<std::optional<LookedUpPerson>> lookup_pinned_sharing_key(
    session::Session& session, std::string_view email, std::string_view label = k_member_key_label);

}  // namespace korvella::core::sharing
