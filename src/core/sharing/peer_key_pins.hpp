#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/public_keys.hpp"
#include "session/session.hpp"

// The public keys of the people this account shares with, as this device
// first saw them. The service hands out every peer's keys, so it could answer
// a key of its own for somebody (sealing their share to itself, or signing a
// grant as its owner); once a peer's key is pinned, another one for the same
// account is refused until the person removes the pin on purpose.
namespace korvella::core::sharing {

// The file in the configuration folder: one line an account.
inline constexpr std::string_view k_peer_keys_file = "pinned-peer-keys";

enum class PeerKeyKind { sealing, signing };

struct PeerKey {
  PeerKeyKind kind;
  ByteView key;
};

// Checks each key against the one pinned for the account and pins the kinds
// not pinned yet. `who` names the peer in the refusal ("an email", "the owner
// of grant ..."). Without a configuration folder nothing is checked.
[[nodiscard]] Result<void> check_peer_keys(const session::Session& session, std::string_view account_id,
                                           std::string_view who, std::span<const PeerKey> keys);

// A person's published sharing key, looked up by email, with both of its keys
// checked against (or pinned as) those of the account it names. None when the
// address has published no key. A key text that is not base64 is left to the
// caller, which refuses it in its own words.
[[nodiscard]] Result<std::optional<records::PublicKey>> lookup_pinned_sharing_key(session::Session& session,
                                                                                 std::string_view email);

}  // namespace korvella::core::sharing
