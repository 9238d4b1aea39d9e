/*
 * Pins the sharing keys of other accounts on first sight and compares later ones with them. The
 * pins live in a state file with one entry an account, which is read whole, changed in memory and
 * written back whole. A lookup by email fetches the published record, decodes its keys and passes
 * them through that check before the caller sees the record. The account id is what a pin hangs
 * on; the email only names the person in messages.
 */
#include "core/sharing/peer_key_pins.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/state_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_pins_comment =
    "The public keys this device first saw for each account it shares with: account id, then\n"
    "sealing:<X25519 key> and signing:<Ed25519 key> (\"-\" for one not seen yet). A key the service\n"
    "later gives for the account must be the same. Remove an account's line to accept a new key.";

std::string_view kind_word(PeerKeyKind kind) { return kind == PeerKeyKind::sealing ? "sealing" : "signing"; }

// An account's line: its id and one field per kind, "kind:base64" or "kind:-".
struct Pins {
  std::optional<Bytes> sealing;
  std::optional<Bytes> signing;

  // Gives a reference, so that a caller can fill the pin as well as read it.
  std::optional<Bytes>& of(PeerKeyKind kind) { return kind == PeerKeyKind::sealing ? sealing : signing; }
};

Pins pins_of(const StateEntry& entry) {
  Pins pins;
  // Field 0 is the account id. The kind is told by its prefix and not by its position, so the two
  // fields may stand in either order.
  for (std::size_t i = 1; i < entry.size(); ++i) {
    for (const PeerKeyKind kind : {PeerKeyKind::sealing, PeerKeyKind::signing}) {
      const std::string prefix = fmt::format("{}:", kind_word(kind));
      if (!entry[i].starts_with(prefix)) continue;
      if (auto key = crypto::decode_base64(std::string_view(entry[i]).substr(prefix.size())))
        pins.of(kind) = std::move(*key);
    }
  }
  return pins;
}

// Writes both kinds each time, so an account with only a sealing key gets its id, "sealing:" with
// the key, and "signing:-".
StateEntry entry_of(std::string_view account_id, const Pins& pins) {
  const auto field = [](PeerKeyKind kind, const std::optional<Bytes>& key) {
    return fmt::format("{}:{}", kind_word(kind), key ? crypto::encode_base64(*key) : "-");
  };
  return {std::string(account_id), field(PeerKeyKind::sealing, pins.sealing),
          field(PeerKeyKind::signing, pins.signing)};
}

CliError changed_key(PeerKeyKind kind, std::string_view who, std::string_view account_id, ByteView pinned,
                     ByteView given, const std::filesystem::path& file) {
  return CliError::refused(fmt::format(
      "the {} key the service gives for {} (account {}) is not the one this device pinned for that account: "
      "pinned {}, given {}; refusing to use it. If {} really has a new key, remove the line of {} from {} and "
      "run the command again",
      kind_word(kind), who, account_id, crypto::key_fingerprint(pinned), crypto::key_fingerprint(given), who,
      account_id, file.string()));
}

}  // namespace

Result<void> check_peer_keys(const session::Session& session, std::string_view account_id, std::string_view who,
                             std::span<const PeerKey> keys) {
  if (!session.state_dir || keys.empty()) return {};
  // The id becomes the first field of a line in the file, so it is checked before the file is read
  // or changed.
  if (!is_state_id(account_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the service names {} by an account id that is not one ({}); refusing its keys", who,
                    utf8_lossy(account_id))));
  }
  const auto file = *session.state_dir / k_peer_keys_file;
  TRY_ASSIGN(std::vector<StateEntry> entries, read_state_entries(file));
  // Points into `entries` and would dangle if the vector grew. The only insertion below happens
  // when it is null.
  StateEntry* line = nullptr;
  for (auto& entry : entries)
    if (!entry.empty() && entry.front() == account_id) line = &entry;
  Pins pins = line ? pins_of(*line) : Pins{};
  bool pinned_now = false;
  // Pins change in memory only until the loop is through. If the sealing key is new and the
  // signing key differs from its pin, the refusal returns before the write and neither is
  // recorded.
  for (const auto& [kind, key] : keys) {
    auto& pinned = pins.of(kind);
    if (!pinned) {
      pinned = Bytes(key.begin(), key.end());
      pinned_now = true;
    } else if (!equal_in_constant_time(*pinned, key)) {
      // The pin on file stays as it was, so the same refusal comes back until the line is removed.
      return std::unexpected(changed_key(kind, who, account_id, *pinned, key, file));
    }
  }
  // Keys that all match their pins cost a read and no write.
  if (!pinned_now) return {};
  if (line != nullptr) {
    *line = entry_of(account_id, pins);
  } else {
    entries.push_back(entry_of(account_id, pins));
  }
  // Replaces the whole list, so the entries of other accounts must still be in `entries`.
  return write_state_entries(file, k_pins_comment, entries);
}

Result<std::optional<records::PublicKey>> lookup_pinned_sharing_key(session::Session& session,
                                                                   std::string_view email) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(std::optional<records::PublicKey> published, endpoints::lookup_sharing_key(tokens, email));
  if (!published) return published;
  const auto sealing = crypto::decode_base64(published->x25519_public_key);
  const auto signing = crypto::decode_base64(published->ed25519_public_key);
  std::vector<PeerKey> keys;
  // A `PeerKey` only views its bytes, so both decoded keys have to live until the check has
  // returned.
  if (sealing) keys.push_back({PeerKeyKind::sealing, *sealing});
  if (signing) keys.push_back({PeerKeyKind::signing, *signing});
  // A refused key ends the lookup here, and the published record does not reach the caller.
  TRY(check_peer_keys(session, published->user_id, email, keys));
  return published;
}

}  // namespace korvella::core::sharing
