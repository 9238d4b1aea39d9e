/*
 * Decides whether a key the service lists for an agent may be sealed to. A secret of the agent
 * kept on this device settles it: its public half must equal the listed key. Without one, the rule
 * either refuses or turns to the pins in TrustState, where a first listing is pinned and a later
 * one must agree with the pin. A new pin is only placed in the state here, so the caller has to
 * commit it before sealing.
 */
#include "core/trust/agent_trust.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/public_key_text.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "core/trust/way_back.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"

namespace korvella::core::trust {
namespace {

constexpr std::string_view k_sealing_label = "agent X25519 public key";
constexpr std::string_view k_signing_label = "agent Ed25519 public key";

// Judges the encoding alone, not the length or form of the key; the label tells the reader of the
// refusal which key was meant.
Result<Bytes> listed_base64(std::string_view text, std::string_view label) {
  auto key = crypto::decode_base64(text);
  if (!key)
    return std::unexpected(
        CliError::refused(fmt::format("{} is not valid base64: {}", label, key.error().message())));
  return std::move(*key);
}

// A key about to be pinned is whole: a malformed one pinned first would stand
// in for the agent's real key.
Result<Bytes> pinnable(std::string_view text, std::string_view label, std::string_view agent_id) {
  // The decoded bytes are dropped: this call only gives bad base64 its own message before
  // decode_public_key judges the text as a key.
  TRY(listed_base64(text, label));
  auto key = decode_public_key(text);
  if (!key) {
    return std::unexpected(CliError::refused(
        fmt::format("the {} the service gives for agent {} {}; refusing to pin it or seal to it", label,
                    agent_id, key.error())));
  }
  return std::move(*key);
}

Result<void> check_bundle(std::string_view agent_id, ByteView listed_key, const SecretBytes& kept_secret,
                          std::string_view what) {
  // The public half is derived anew from the stored secret, so the listed key is compared with a
  // value the service had no part in.
  TRY_ASSIGN(const auto secret, crypto::x25519_secret_of(kept_secret));
  const auto derived = crypto::x25519_public_key(secret);
  if (!equal_in_constant_time(derived, listed_key)) {
    return std::unexpected(CliError::refused(
        fmt::format("the service answers an X25519 key for agent {} ({}) that is not the key of the agent's "
                    "secret stored on this device ({}); refusing to seal {} to it",
                    agent_id, crypto::key_fingerprint(listed_key), crypto::key_fingerprint(derived), what)));
  }
  return {};
}

CliError agent_key_changed(const TrustState& state, const AgentPin& pin, std::string_view kind,
                           ByteView pinned, ByteView given, std::string_view what) {
  // Path, line and text of the pin are gathered so that pin_way_back can refer to the very entry
  // that disagrees.
  const TrustFileLine line{state.peer_keys_path(), pin.line, pin_line_text(pin)};
  return CliError::refused(fmt::format(
      "the {} key the service gives for agent {} is not the one this device pinned for that agent: "
      "pinned {}, given {}; refusing to seal {} to it. {}",
      kind, pin.agent_id, crypto::key_fingerprint(pinned), crypto::key_fingerprint(given), what,
      pin_way_back(
          std::span(&line, 1),
          fmt::format("compare {} with the fingerprint of the agent's key on the machine that made it",
                      crypto::key_fingerprint(given)))));
}

// Every refusal comes before state.pin, so a listing that fails a check leaves the state without a
// new pin. Both keys are decoded before the pins are read, which means a malformed signing key
// refuses the listing even when the sealing key would have matched.
Result<CheckedAgentKey> check_pin(TrustState& state, const ListedAgentKeys& listed, std::string_view what) {
  if (!state.keeps_trust()) return std::unexpected(no_trust_folder("the keys of the agents it seals to"));
  if (!is_trust_id(listed.agent_id)) {
    // An id that failed its test may not be valid UTF-8, hence the lossy conversion for the
    // message.
    return std::unexpected(CliError::refused(
        fmt::format("the service names an agent by an id that is not one ({}); refusing its keys",
                    utf8_lossy(listed.agent_id))));
  }
  TRY_ASSIGN(Bytes sealing, pinnable(listed.sealing, k_sealing_label, listed.agent_id));
  std::optional<Bytes> signing;
  if (listed.signing) {
    TRY_ASSIGN(signing, pinnable(*listed.signing, k_signing_label, listed.agent_id));
  }
  TRY_ASSIGN(const PeerPins* pins, state.pins());
  const AgentPin* pinned = pins->agent(listed.agent_id);
  if (pinned) {
    if (!equal_in_constant_time(pinned->sealing, sealing))
      return std::unexpected(agent_key_changed(state, *pinned, "X25519", pinned->sealing, sealing, what));
    // Signing keys are compared only when the pin and the listing both have one.
    if (pinned->signing && signing && !equal_in_constant_time(*pinned->signing, *signing))
      return std::unexpected(agent_key_changed(state, *pinned, "Ed25519", *pinned->signing, *signing, what));
    // A listing that leaves out a pinned signing key seals nothing to it: the
    // sealing key decides.
    if (pinned->signing || !signing) return CheckedAgentKey{std::move(sealing), false};
  }
  // Reached with no pin at all, or with a pin that lacks a signing key the listing now gives. In
  // the second case the sealing key has already matched, so the pin is placed again with the
  // signing key added.
  state.pin(AgentPin{std::string(listed.agent_id), sealing, signing});
  // Adding a signing key to an existing pin does not count as first seen. The old pointer is only
  // tested for null here, not followed, after the state has changed.
  return CheckedAgentKey{std::move(sealing), pinned == nullptr};
}

}  // namespace

Result<CheckedAgentKey> check_agent_key(TrustState& state, const ListedAgentKeys& listed,
                                        const std::optional<SecretBytes>& kept_secret, AgentKeyRule rule,
                                        std::string_view what) {
  // A kept secret decides under either rule, and the pins are neither read nor changed on this
  // path.
  if (kept_secret) {
    TRY_ASSIGN(Bytes key, listed_base64(listed.sealing, k_sealing_label));
    TRY(check_bundle(listed.agent_id, key, *kept_secret, what));
    return CheckedAgentKey{std::move(key), false};
  }
  if (rule == AgentKeyRule::pinned_without_bundle) return check_pin(state, listed, what);
  // The key is decoded only so that the refusal can show its fingerprint; text that is not base64
  // is refused with its own message instead.
  TRY_ASSIGN(const Bytes key, listed_base64(listed.sealing, k_sealing_label));
  return std::unexpected(CliError::refused(
      fmt::format("this machine keeps no key bundle of agent {}, so it cannot tell the agent's key ({}) "
                  "from one the service chose; refusing to seal {} to it. Run the command on the machine "
                  "that made the agent",
                  listed.agent_id, crypto::key_fingerprint(key), what)));
}

}  // namespace korvella::core::trust
