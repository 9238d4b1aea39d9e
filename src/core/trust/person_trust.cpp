/*
 * Compares the keys the service gives for people, and the owner's signature on grants, with what
 * this device pinned before: a first sight is pinned, a later difference is refused. A person is
 * checked by account and by address, a single key by account, and a grant under the pins of its
 * owner and of its resource. Each check finishes all its comparisons before its first state.pin
 * call, so a refused key adds no pin. The refusals show the fingerprints involved and the pinned
 * lines in the way, so that the user can compare them with the person's own.
 */
#include "core/trust/person_trust.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/trust/public_key_text.hpp"
#include "core/trust/trust_files.hpp"
#include "core/trust/trust_lines.hpp"
#include "core/trust/way_back.hpp"
#include "core/view/sharing_views.hpp"
#include "crypto/base64.hpp"
#include "crypto/grant.hpp"
#include "crypto/key_fingerprint.hpp"

namespace korvella::core::trust {
namespace {

std::string_view kind_word(PeerKeyKind kind) { return kind == PeerKeyKind::sealing ? "sealing" : "signing"; }

bool same_bytes(const Bytes& a, ByteView b) { return equal_in_constant_time(a, b); }

// Pairs the text of a pin with its line number in the peer keys file, so that a refusal can point
// at the very line.
TrustFileLine pin_line(const TrustState& state, std::uint32_t number, std::string text) {
  return {state.peer_keys_path(), number, std::move(text)};
}

// The lines that pin an account's keys: its own, and those of the addresses
// pinned to it, which hold the same keys and would refuse the next command
// in turn.
std::vector<TrustFileLine> account_lines(const TrustState& state, const PeerPins& pins,
                                         std::string_view account_id) {
  std::vector<TrustFileLine> lines;
  if (const AccountPin* account = pins.account(account_id))
    lines.push_back(pin_line(state, account->line, pin_line_text(*account)));
  for (const EmailPin& email : pins.emails) {
    if (email.account_id == account_id) lines.push_back(pin_line(state, email.line, pin_line_text(email)));
  }
  return lines;
}

// Only the address's own line is listed. check_person has already compared the pin of the account
// the service names by the time it reaches the address, so that pin is not what refuses.
std::vector<TrustFileLine> email_lines(const TrustState& state, const EmailPin& pin) {
  return {pin_line(state, pin.line, pin_line_text(pin))};
}

// The fingerprint shown is that of the key just given, not of the pinned one: the person has to
// confirm the new key before the old pin is given up.
std::string ask_for(std::string_view who, std::string_view what, ByteView given) {
  return fmt::format("ask {} for the fingerprint of {} that their own results show, and compare it with {}",
                     who, what, crypto::key_fingerprint(given));
}

CliError account_key_changed(std::span<const TrustFileLine> lines, PeerKeyKind kind, std::string_view who,
                             std::string_view account_id, ByteView pinned, ByteView given) {
  return CliError::refused(fmt::format(
      "the {} key the service gives for {} (account {}) is not the one this device pinned for that account: "
      "pinned {}, given {}; refusing to use it. {}",
      kind_word(kind), who, account_id, crypto::key_fingerprint(pinned), crypto::key_fingerprint(given),
      pin_way_back(lines, ask_for(who, fmt::format("their {} key", kind_word(kind)), given))));
}

CliError address_key_changed(std::span<const TrustFileLine> lines, PeerKeyKind kind, std::string_view email,
                             ByteView pinned, ByteView given) {
  return CliError::refused(
      fmt::format("the {} key the service gives for {} is not the one this device pinned for that address: "
                  "pinned {}, given {}; refusing to use it. {}",
                  kind_word(kind), email, crypto::key_fingerprint(pinned), crypto::key_fingerprint(given),
                  pin_way_back(lines, ask_for(email, fmt::format("their {} key", kind_word(kind)), given))));
}

// Another account id is refused even when both keys are unchanged, because check_person compares
// the id before the keys. The fingerprints shown are those of the sealing keys, the ones a seal
// would use.
CliError address_moved(std::span<const TrustFileLine> lines, std::string_view email, const EmailPin& pinned,
                       std::string_view account_id, ByteView given) {
  return CliError::refused(fmt::format(
      "the service answers account {} for {}, which this device pinned to account {}: pinned sealing key {}, "
      "given {}; refusing to seal to it. {}",
      account_id, email, pinned.account_id, crypto::key_fingerprint(pinned.sealing),
      crypto::key_fingerprint(given),
      pin_way_back(lines, ask_for(email, "the sealing key of their new account", given))));
}

// A published key decoded strictly; one that is not base64 keeps the words
// the sharing commands always used for it.
Result<Bytes> published_key(std::string_view text, std::string_view label, std::string_view email) {
  auto key = decode_public_key(text);
  if (key) return std::move(*key);
  // The second decoding only chooses the message. Text that fails it is not base64 at all; text
  // that passes it was turned down by the strict decoder for another reason, which key.error()
  // gives.
  if (auto base64 = crypto::decode_base64(text); !base64)
    return std::unexpected(
        CliError::refused(fmt::format("{} is not valid base64: {}", label, base64.error().message())));
  return std::unexpected(CliError::refused(fmt::format(
      "the {} the service gives for {} {}; refusing to pin it or seal to it", label, email, key.error())));
}

std::string resource_of(const records::ShareGrant& grant) {
  return fmt::format("{} {}", ascii_lowercase(grant.resource_kind), grant.resource_id);
}

// `first_sight` is for a grant with neither its owner's signing key nor its resource pinned; only
// then is the advice to have it signed again added.
CliError unverified_grant(const records::ShareGrant& grant, bool first_sight) {
  std::string text = fmt::format(
      "refusing the key of grant {} ({}): the owner's signature on it does not verify, so the key in it may "
      "not be the owner's; nothing is sealed under it, and what only it opens stays unreadable",
      grant.id, resource_of(grant));
  // With nothing pinned, the service's key for the owner is all there is to
  // verify under: after the owner published a new key, an old grant fails
  // here until the owner signs it again.
  if (first_sight) {
    // The role is worked out from the grant's own flags, so the suggested command signs the grant
    // again with the role it already has.
    text += fmt::format(
        ". If the owner published a new key since, ask the owner to run `korvella share role {} {}`, which "
        "signs it again with their current key",
        grant.id, view::share_role_name(view::role_of_flags(grant.can_write, grant.can_comment)));
  }
  return CliError::refused(std::move(text));
}

// Here the signature does hold under the key the service gives for the owner, but not under the
// resource's pin: a change of key, which the user can settle by asking, and not a broken
// signature.
CliError resource_owner_changed(const TrustState& state, const records::ShareGrant& grant,
                                const ResourcePin& pinned, ByteView given) {
  const std::string kind = ascii_lowercase(grant.resource_kind);
  const TrustFileLine line = pin_line(state, pinned.line, pin_line_text(pinned));
  return CliError::refused(
      fmt::format("grant {} of {} is signed by an owner key other than the one this device pinned for that "
                  "{}: pinned {}, given {}; refusing it. {}",
                  grant.id, resource_of(grant), kind, crypto::key_fingerprint(pinned.signing),
                  crypto::key_fingerprint(given),
                  pin_way_back(std::span(&line, 1), ask_for("the owner", "their signing key", given))));
}

}  // namespace

// The resource, the member, the role and the key epoch are checked together with the signature, so
// they must be passed just as they were signed: a grant signed at epoch 2 does not hold when epoch
// 3 is given.
bool SignedRole::holds_under(ByteView owner_key) const {
  return crypto::grant_signature_holds(owner_key, sig, resource_id, member_id, role, key_epoch);
}

// Both published keys must decode and match whatever is pinned for the account and for the
// address, even though only the sealing key is handed back. The result also says whether that
// sealing key is new to this device.
Result<TrustedPerson> check_person(TrustState& state, std::string_view email,
                                   const records::PublicKey& published, std::string_view label) {
  if (!state.keeps_trust()) return std::unexpected(no_trust_folder("the keys of the people it seals to"));
  // The lookup and the new pin both use this form of the address. If one of them took the text as
  // given, an address written another way could miss its own pin and count as new.
  const std::string address = pinned_email_of(email);
  if (!is_pinnable_email(address)) {
    return std::unexpected(CliError::refused(fmt::format(
        "the address {} cannot be pinned (it holds a space or a control character); refusing to seal to it",
        utf8_lossy(email))));
  }
  // The id comes from the service and is about to be looked up and written into pins, so its form
  // is checked first.
  if (!is_trust_id(published.user_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the service names {} by an account id that is not one ({}); refusing its keys", email,
                    utf8_lossy(published.user_id))));
  }
  TRY_ASSIGN(Bytes sealing, published_key(published.x25519_public_key, label, email));
  TRY_ASSIGN(Bytes signing, published_key(published.ed25519_public_key, "member Ed25519 public key", email));
  TRY_ASSIGN(const PeerPins* pins, state.pins());

  // The account's pin first, in the words earlier builds used; then the
  // address, which the service cannot move to another account.
  const AccountPin* account = pins->account(published.user_id);
  if (account) {
    // An account's pin may hold just one of the two keys, since the other checks here pin one at a
    // time. A missing key is not compared; the pin made at the end supplies it.
    if (account->sealing && !same_bytes(*account->sealing, sealing))
      return std::unexpected(account_key_changed(account_lines(state, *pins, published.user_id),
                                                 PeerKeyKind::sealing, email, published.user_id,
                                                 *account->sealing, sealing));
    if (account->signing && !same_bytes(*account->signing, signing))
      return std::unexpected(account_key_changed(account_lines(state, *pins, published.user_id),
                                                 PeerKeyKind::signing, email, published.user_id,
                                                 *account->signing, signing));
  }
  const EmailPin* pinned = pins->email(address);
  // This catches what the account's pin cannot: if the service answers a brand-new account for a
  // known address, nothing is pinned for that account and the checks above pass.
  if (pinned) {
    const auto lines = email_lines(state, *pinned);
    if (pinned->account_id != published.user_id)
      return std::unexpected(address_moved(lines, address, *pinned, published.user_id, sealing));
    if (!same_bytes(pinned->sealing, sealing))
      return std::unexpected(
          address_key_changed(lines, PeerKeyKind::sealing, address, pinned->sealing, sealing));
    if (!same_bytes(pinned->signing, signing))
      return std::unexpected(
          address_key_changed(lines, PeerKeyKind::signing, address, pinned->signing, signing));
  }
  // Built before the pins are made, because it reads `account`, which comes from the state those
  // calls change. The last value is true only if neither the address nor the account's sealing key
  // was pinned: an account known only by its signing key, from a grant, still counts as new here.
  TrustedPerson person{sealing, crypto::key_fingerprint(sealing), !pinned && !(account && account->sealing)};
  if (!pinned) state.pin(EmailPin{address, published.user_id, sealing, signing});
  // Pinned even when the account is already known, so that an account with only one key on file
  // gets both.
  state.pin(AccountPin{published.user_id, sealing, signing});
  return person;
}

// Checks and pins a single key of an account, with no address involved. The answer is about that
// kind of key alone: an account whose signing key is pinned still gives true the first time its
// sealing key comes up.
Result<bool> check_account_key(TrustState& state, std::string_view account_id, std::string_view who,
                               PeerKeyKind kind, ByteView key) {
  if (!state.keeps_trust()) return std::unexpected(no_trust_folder("the keys of the people it seals to"));
  if (!is_trust_id(account_id)) {
    return std::unexpected(CliError::refused(
        fmt::format("the service names {} by an account id that is not one ({}); refusing its keys", who,
                    utf8_lossy(account_id))));
  }
  TRY_ASSIGN(const PeerPins* pins, state.pins());
  bool first_seen = true;
  if (const AccountPin* account = pins->account(account_id)) {
    const auto& held = kind == PeerKeyKind::sealing ? account->sealing : account->signing;
    if (held && !same_bytes(*held, key))
      return std::unexpected(
          account_key_changed(account_lines(state, *pins, account_id), kind, who, account_id, *held, key));
    // Reached only when the pinned key of this kind is absent or equal to the given one, so an
    // absent one means a first sight.
    first_seen = !held;
  }
  // The other key stays empty, since this call has seen nothing of it.
  AccountPin pin{std::string(account_id), std::nullopt, std::nullopt};
  (kind == PeerKeyKind::sealing ? pin.sealing : pin.signing) = Bytes(key.begin(), key.end());
  state.pin(std::move(pin));
  return first_seen;
}

// Accepts a grant if its signature holds under each pin there is, the owner's signing key and the
// resource's. The key the service gives now decides only when neither is pinned. It may be absent:
// a grant that holds under its pins passes without it, and one with no pins is refused.
Result<void> check_grant_owner(TrustState& state, const records::ShareGrant& grant, const SignedRole& role,
                               const std::optional<Bytes>& served_owner_key) {
  const std::string kind = ascii_lowercase(grant.resource_kind);
  TRY_ASSIGN(const PeerPins* pins, state.pins());
  // A grant with no owner id, or with one that is not an id, is still checked against its
  // resource; it just neither reads nor makes an account pin.
  const bool names_owner = grant.owner_user_id && is_trust_id(*grant.owner_user_id);
  const AccountPin* owner = names_owner ? pins->account(*grant.owner_user_id) : nullptr;
  const std::optional<Bytes> owner_key = owner ? owner->signing : std::nullopt;
  const ResourcePin* resource = pins->resource(kind, grant.resource_id);
  // Where a pin exists, this does not rescue the grant; it only chooses the refusal. A signature
  // that holds under the served key but not under the pin means another key, and one that holds
  // under neither means a bad signature.
  const bool served_holds = served_owner_key && role.holds_under(*served_owner_key);

  if (!owner_key && !resource) {
    if (!served_holds) return std::unexpected(unverified_grant(grant, true));
  } else {
    // The owner account's pin first, in the words earlier builds used for it.
    if (owner_key && !role.holds_under(*owner_key)) {
      // Past this line the served key is known to be present, because served_holds is false
      // without one; the refusal below dereferences it on that ground.
      if (!served_holds) return std::unexpected(unverified_grant(grant, false));
      // The resource's pin of the same key would refuse the next command in turn.
      auto lines = account_lines(state, *pins, *grant.owner_user_id);
      if (resource && same_bytes(resource->signing, *owner_key))
        lines.push_back(pin_line(state, resource->line, pin_line_text(*resource)));
      return std::unexpected(account_key_changed(lines, PeerKeyKind::signing,
                                                 fmt::format("the owner of grant {}", grant.id),
                                                 *grant.owner_user_id, *owner_key, *served_owner_key));
    }
    // Checked even after the owner's pin has held, so with both pinned the signature has to hold
    // under both.
    if (resource && !role.holds_under(resource->signing)) {
      if (!served_holds) return std::unexpected(unverified_grant(grant, false));
      return std::unexpected(resource_owner_changed(state, grant, *resource, *served_owner_key));
    }
  }
  // Whichever key is taken here, the signature has already held under it. With only the resource
  // pinned, its key becomes the owner's pin below; with only the owner pinned, the owner's key
  // becomes the resource's; with neither, the served key is used for both. It is copied before any
  // pin is made.
  const Bytes verified = resource ? resource->signing : owner_key ? *owner_key : *served_owner_key;
  // The kind and the id come from the grant, so a resource is pinned only when both have the
  // expected form. A grant of another kind is still accepted, without a pin for its resource.
  if (!resource && is_trust_id(grant.resource_id) && (kind == "task" || kind == "project"))
    state.pin(ResourcePin{kind, grant.resource_id, verified});
  // An account pinned with only its sealing key has no owner_key either, so its signing key is
  // added here.
  if (names_owner && !owner_key) state.pin(AccountPin{*grant.owner_user_id, std::nullopt, verified});
  return {};
}

}  // namespace korvella::core::trust
