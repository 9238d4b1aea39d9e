#include "core/sharing/resource_key_recovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/text.hpp"
#include "core/sharing/failed_reads.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/minted_key_witness.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/key_warnings.hpp"
#include "core/trust/peer_pins.hpp"
#include "core/trust/person_trust.hpp"
#include "crypto/key_fingerprint.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/projects.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

using records::ResourceKind;

std::string_view kind_query(ResourceKind kind) { return records::resource_kind_text(kind); }

// A failure to unwrap the identity only closes the member door here.
std::optional<SecretBytes> secret_or_none(const session::Session& session) {
  auto secret = session_sharing_secret(session);
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

Result<std::vector<records::ShareGrant>> list_grants(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_share_grants(tokens));
  return std::move(list.grants);
}

std::optional<std::string_view> effective_parent(std::optional<std::string_view> parent,
                                                 std::string_view resource_id) {
  if (!parent || *parent == resource_id || *parent == k_nil_id) return std::nullopt;
  return parent;
}

// Owner records opened and filed at their epochs, a later record replacing an
// earlier one. Records that do not open are skipped.
ResourceKeyring open_owner_epochs(std::span<const records::ResourceKeyEpoch> records, ByteView dek) {
  ResourceKeyring ring;
  for (const auto& record : records) {
    const auto epoch = key_epoch_of(record.key_epoch);
    if (!epoch) continue;
    if (auto key = open_owner_key(record.wrapped_rk_dek, dek)) insert_key(ring, *epoch, std::move(*key));
  }
  return ring;
}

ResourceKeyring open_member_epochs(std::span<const records::EpochKey> records, ByteView secret) {
  ResourceKeyring ring;
  for (const auto& record : records) {
    const auto epoch = key_epoch_of(record.key_epoch);
    if (!epoch) continue;
    if (auto key = open_member_key(record.sealed_rk, secret)) insert_key(ring, *epoch, std::move(*key));
  }
  return ring;
}

Result<std::vector<records::ResourceKeyEpoch>> owner_epochs(KeyRecovery& recovery, const ResourceName& name) {
  if (const auto it = recovery.cache.owner_epochs.find(name); it != recovery.cache.owner_epochs.end())
    return it->second;
  session::TokenSessionOf tokens(recovery.session);
  TRY_ASSIGN(auto answer, endpoints::list_resource_key_epochs(tokens, name.second, kind_query(name.first)));
  return std::move(answer.epochs);
}

Result<std::vector<records::EpochKey>> member_epoch_keys(KeyRecovery& recovery, const ResourceName& name) {
  if (const auto it = recovery.cache.member_epoch_keys.find(name);
      it != recovery.cache.member_epoch_keys.end())
    return it->second;
  session::TokenSessionOf tokens(recovery.session);
  TRY_ASSIGN(auto answer, endpoints::get_epoch_keyring(tokens, name.second, kind_query(name.first)));
  return std::move(answer.keys);
}

// The grant's sealed material: from the cache when the owner epochs came from
// it (the prefetch answered for the grant as well), else from the service.
// `ask` asks the service for material the prefetch did not carry.
enum class IfNotPrefetched { nothing, ask };
Result<std::optional<records::SealedGrant>> sealed_grant(KeyRecovery& recovery,
                                                         const records::ShareGrant& grant, bool prefetched,
                                                         IfNotPrefetched if_not = IfNotPrefetched::nothing) {
  if (prefetched) {
    const auto it =
        recovery.cache.sealed_grants.find(name_with_folded_key(grant.resource_id, grant.resource_kind));
    if (it != recovery.cache.sealed_grants.end()) return std::optional<records::SealedGrant>(it->second);
    if (if_not == IfNotPrefetched::nothing) return std::optional<records::SealedGrant>();
  }
  session::TokenSessionOf tokens(recovery.session);
  return endpoints::get_sealed_grant(tokens, grant.id);
}

Result<const std::map<std::string, std::vector<records::ResourceKeyWrap>>*> wraps_of_parent(
    KeyRecovery& recovery, std::string_view parent_id) {
  auto& by_parent = recovery.cache.wraps_by_parent;
  if (const auto it = by_parent.find(std::string(parent_id)); it != by_parent.end()) return &it->second;
  session::TokenSessionOf tokens(recovery.session);
  TRY_ASSIGN(auto list, endpoints::list_resource_key_wraps(tokens, parent_id));
  std::map<std::string, std::vector<records::ResourceKeyWrap>> by_child;
  for (auto& wrap : list.wraps) by_child[wrap.child_resource_id].push_back(std::move(wrap));
  return &(by_parent[std::string(parent_id)] = std::move(by_child));
}

// The epoch the project's section state names as its current one; none when
// it names none in range. The organization's door lists more than the
// project's epochs: a re-key stages the next epoch's key there before its
// advance, and one whose advance failed or was refused leaves it behind.
// Content sealed under such a key reaches no member of the project.
Result<std::optional<std::uint8_t>> authoritative_project_epoch(session::Session& session,
                                                                std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto state, endpoints::get_project_sections(tokens, project_id));
  if (!state.current_key_epoch) return std::optional<std::uint8_t>();
  return key_epoch_of(*state.current_key_epoch);
}

Result<ResourceKeyring> org_keyring(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id) {
  if (kind != ResourceKind::Project || recovery.session.org_keys.empty()) return ResourceKeyring{};
  session::TokenSessionOf tokens(recovery.session);
  TRY_ASSIGN(const auto list, endpoints::list_org_resource_keys(tokens, resource_id));
  ResourceKeyring ring;
  for (const auto& record : list.keys) {
    const auto epoch = key_epoch_of(record.key_epoch);
    if (!epoch) continue;
    if (auto key = open_org_resource_key(record.sealed_rk, recovery.session.org_keys))
      insert_key(ring, *epoch, std::move(*key));
  }
  // A writer seals under the ring's newest key: nothing above the project's
  // own epoch may be that key.
  if (recovery.use == KeyUse::seal && !ring.empty()) {
    TRY_ASSIGN(const auto current, authoritative_project_epoch(recovery.session, resource_id));
    if (current) std::erase_if(ring, [&](const auto& entry) { return entry.first > *current; });
  }
  return ring;
}

// The organization door of the single-key recovery, which seals: the key at
// the project's own current epoch (the earlier record at equal epochs), never
// one staged above it, nor an older one in its place. When the project names
// no epoch, the highest listed.
Result<std::optional<KeyAtEpoch>> current_org_key(session::Session& session, std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_org_resource_keys(tokens, project_id));
  if (list.keys.empty()) return std::optional<KeyAtEpoch>();
  TRY_ASSIGN(const auto current, authoritative_project_epoch(session, project_id));
  std::optional<KeyAtEpoch> best;
  for (const auto& record : list.keys) {
    const auto epoch = key_epoch_of(record.key_epoch);
    if (!epoch || (best && *epoch <= best->epoch) || (current && *epoch != *current)) continue;
    if (auto key = open_org_resource_key(record.sealed_rk, session.org_keys))
      best = KeyAtEpoch{std::move(*key), *epoch};
  }
  return best;
}

ResourceKeyring ring_of_key(const KeyAtEpoch& key) {
  ResourceKeyring ring;
  insert_key(ring, key.epoch, SecretBytes(key.key));
  return ring;
}

// Whether keys the trust checks refused are set aside (a read: the resource
// then shows as unreadable, and the refusal is said once on standard error, so
// that its way back is not lost with it) rather than ending the recovery. A
// trust file that does not read ends every recovery.
Result<bool> kept_on_trust(KeyRecovery& recovery, Result<void> checked) {
  if (checked) return true;
  if (recovery.use == KeyUse::read && checked.error().kind() == CliError::Kind::Refused) {
    recovery.trust.tell_once(fmt::format("korvella: {}", checked.error().display()));
    return false;
  }
  return std::unexpected(std::move(checked).error());
}

Result<bool> ring_kept(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                       const ResourceKeyring& ring, trust::KeyDoor door,
                       std::span<const std::uint8_t> unchecked = {},
                       trust::NoteKeys note = trust::NoteKeys::yes) {
  if (note == trust::NoteKeys::yes)
    TRY(witness_minted_keys(recovery.session, recovery.trust, kind, resource_id, ring, unchecked));
  return kept_on_trust(
      recovery, trust::check_resource_keys(recovery.trust, kind, resource_id, ring, door, unchecked, note));
}

// The epochs of a resource's ring merged with its parent's wraps that stay
// used and not noted: its own that no grant vouched for (they win over a
// wrap's key at equal epochs), and those a wrap gives under a parent key this
// machine does not hold noted, which were the service's word alone.
Result<std::vector<std::uint8_t>> merged_unvouched_epochs(
    KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id, const ResourceKeyring& own,
    const ChildKeys& derived, const ResourceKeyring& parent_ring, std::string_view parent_id) {
  std::vector<std::uint8_t> epochs;
  if (const auto it = recovery.cache.unvouched_epochs.find(ResourceName{kind, std::string(resource_id)});
      it != recovery.cache.unvouched_epochs.end())
    epochs = it->second;
  for (const auto& [child_epoch, parent_epoch] : derived.parent_epochs) {
    if (own.contains(child_epoch)) continue;
    TRY_ASSIGN(const bool vouched, trust::holds_noted_key(recovery.trust, ResourceKind::Project, parent_id,
                                                          parent_epoch, *key_at(parent_ring, parent_epoch)));
    if (!vouched) epochs.push_back(child_epoch);
  }
  return epochs;
}

// A resource's own ring merged with what its parent's wraps give, checked
// whole; the epochs `unvouched` stay used and not noted, the rest is noted.
Result<bool> merged_ring_kept(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                              const ResourceKeyring& merged, std::span<const std::uint8_t> legacy_epochs,
                              std::span<const std::uint8_t> unvouched) {
  if (unvouched.empty())
    return ring_kept(recovery, kind, resource_id, merged, trust::KeyDoor::other, legacy_epochs);
  TRY_ASSIGN(const bool kept, ring_kept(recovery, kind, resource_id, merged, trust::KeyDoor::other,
                                        legacy_epochs, trust::NoteKeys::no));
  if (!kept) return false;
  ResourceKeyring vouched;
  for (const auto& [epoch, key] : merged)
    if (std::ranges::find(unvouched, epoch) == unvouched.end()) insert_key(vouched, epoch, SecretBytes(key));
  return ring_kept(recovery, kind, resource_id, vouched, trust::KeyDoor::other, legacy_epochs);
}

// The owner's current key, held against the owner's epochs: the current key
// alone cannot show a machine that never saw the older ones that it is one of
// them served again as a new epoch.
Result<void> check_owner_current(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                                 const KeyAtEpoch& current) {
  session::TokenSessionOf tokens(recovery.session);
  auto epochs = endpoints::list_resource_key_epochs(tokens, resource_id, kind_query(kind));
  if (!epochs && !epochs.error().is_api_status(404)) return std::unexpected(std::move(epochs).error());
  ResourceKeyring ring = epochs ? open_owner_epochs(epochs->epochs, recovery.dek) : ResourceKeyring{};
  if (const auto* listed = key_at(ring, current.epoch);
      listed && !equal_in_constant_time(*listed, current.key)) {
    return std::unexpected(
        CliError::refused(fmt::format("the service gives two keys for epoch {} of {} {}, one as the current "
                                      "key and one in its epochs; refusing both",
                                      current.epoch, ascii_lowercase(kind_query(kind)), resource_id)));
  }
  insert_key(ring, current.epoch, SecretBytes(current.key));
  TRY(witness_minted_keys(recovery.session, recovery.trust, kind, resource_id, ring));
  return trust::check_resource_keys(recovery.trust, kind, resource_id, ring, trust::KeyDoor::owner);
}

std::string resource_name(ResourceKind kind, std::string_view resource_id) {
  return fmt::format("{} {}", ascii_lowercase(kind_query(kind)), resource_id);
}

// The ring's epochs at which this machine noted no key: what the service's
// word alone would decide, unless the member's grant vouches for it.
Result<std::vector<std::uint8_t>> unnoted_epochs(KeyRecovery& recovery, ResourceKind kind,
                                                 std::string_view resource_id, const ResourceKeyring& ring) {
  TRY_ASSIGN(const trust::KeyLedger* ledger, recovery.trust.ledger());
  const std::string kind_text = ascii_lowercase(kind_query(kind));
  std::vector<std::uint8_t> epochs;
  for (const auto& [epoch, key] : ring)
    if (ledger->at(kind_text, resource_id, epoch) == nullptr) epochs.push_back(epoch);
  return epochs;
}

// Whether the grant's key is the key of an epoch below the one its role was
// signed at, served now or noted here: a role change signs the epoch current
// then and carries the key the grant was made with, so such a grant vouches
// for no key.
Result<bool> carries_an_earlier_key(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                                    const ResourceKeyring& ring, const KeyAtEpoch& key) {
  for (const auto& [epoch, held] : ring)
    if (epoch < key.epoch && equal_in_constant_time(held, key.key)) return true;
  TRY_ASSIGN(const trust::KeyLedger* ledger, recovery.trust.ledger());
  const std::string fingerprint = crypto::resource_key_fingerprint(key.key);
  for (const trust::HeldKey* noted : ledger->of(ascii_lowercase(kind_query(kind)), resource_id))
    if (noted->epoch < key.epoch && noted->fingerprint == fingerprint) return true;
  return false;
}

// The member's epoch keys held to the key of the member's grant, once its
// owner's signature held. The epoch the grant vouches for is the one the owner
// signed into its role (never the one a listing or the material names): there
// the grant's key is the key, so another key served at that epoch (one the
// service sealed to the member itself) is refused rather than let win, and
// where none is served the grant's key is filed. A grant that carries an
// earlier epoch's key was re-signed by a role change and vouches for no key.
Result<void> hold_to_grant(KeyRecovery& recovery, ResourceKeyring& ring, ResourceKind kind,
                           std::string_view resource_id, KeyAtEpoch key) {
  TRY_ASSIGN(const bool re_signed, carries_an_earlier_key(recovery, kind, resource_id, ring, key));
  if (re_signed) return {};
  TRY(trust::check_grant_epoch(kind, resource_id, ring, key.epoch, key.key));
  if (!key_at(ring, key.epoch)) insert_key(ring, key.epoch, std::move(key.key));
  return {};
}

// Why no grant vouches for the keys served: the member's grant is not listed
// (left out, not accepted, or under another resource), nor is one this device
// held before (the share may have been revoked), or its sealed material is
// withheld or does not open.
enum class Unvouched { unlisted, unlisted_after_grant, withheld, unopened };

// Whether this device held a grant of the resource before: it noted a key at
// an epoch the member's keys hold (`noted_epochs`), or pinned the owner key
// that a grant of it verified under.
Result<bool> held_grant_before(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                               bool noted_epochs) {
  if (noted_epochs) return true;
  TRY_ASSIGN(const trust::PeerPins* pins, recovery.trust.pins());
  return pins->resource(ascii_lowercase(kind_query(kind)), resource_id) != nullptr;
}

// Said once per command, and carried in the command's answer: keys used that
// only the service's word gives.
void tell_unvouched(KeyRecovery& recovery, const records::ShareGrant* grant, ResourceKind kind,
                    std::string_view resource_id, std::span<const std::uint8_t> epochs, Unvouched why) {
  const std::string resource = resource_name(kind, resource_id);
  const std::string keys = epochs.size() == 1
                               ? fmt::format("the key it gives for epoch {} is", epochs.front())
                               : fmt::format("the keys it gives for epochs {} are", fmt::join(epochs, ", "));
  const std::string file = recovery.trust.key_epochs_path().string();
  if (why == Unvouched::unlisted_after_grant) {
    trust::warn_once(
        recovery.trust,
        fmt::format("the service lists no accepted grant of {} for this account, though this "
                    "device held one before: the share may have been revoked. Only a grant's "
                    "sealed material vouches for its key: {} used for this command but not noted "
                    "in {}, and held to a grant if one is listed again",
                    resource, keys, file));
    return;
  }
  if (why == Unvouched::unlisted) {
    trust::warn_once(recovery.trust,
                     fmt::format("the service lists no accepted grant of {} for this account, and only a "
                                 "grant's sealed material vouches for its key: {} used for this command but "
                                 "not noted in {}, and held to the grant once the service gives it",
                                 resource, keys, file));
    return;
  }
  const std::string what =
      why == Unvouched::withheld
          ? fmt::format("the service withholds the sealed material of grant {} ({})", grant->id, resource)
          : fmt::format("the sealed material the service gives for grant {} ({}) does not open here",
                        grant->id, resource);
  trust::warn_once(recovery.trust,
                   fmt::format("{}, which vouches for its key: {} used for this command but not noted in "
                               "{}, and held to the grant once the service gives it",
                               what, keys, file));
}

// What a grant that is not trusted does to a recovery: a writer's is refused by
// name; elsewhere it opens nothing (what only its key would open shows as
// unreadable, and a read says why once).
enum class IfUntrusted { refuse, set_aside };

// Whether the member's ring may be noted: the grant's material opened, its
// owner's signature held under the pin, and its key held to the ring (or
// filed there). Otherwise the keys are used but not noted, and where any of
// them is new here the command says so once. A ring the grant refuses is
// cleared on a read and refused for a seal.
Result<trust::NoteKeys> vouch_for_ring(KeyRecovery& recovery, ResourceKind kind, std::string_view resource_id,
                                       const records::ShareGrant& grant,
                                       const std::optional<records::SealedGrant>& material,
                                       ResourceKeyring& ring, std::span<const std::uint8_t> unnoted,
                                       IfUntrusted if_untrusted) {
  auto opened = material
                    ? open_grant_key(*material, *recovery.sharing_secret, resource_id, grant.member_user_id)
                    : std::nullopt;
  if (!opened) {
    if (!unnoted.empty())
      tell_unvouched(recovery, &grant, kind, resource_id, unnoted,
                     material ? Unvouched::unopened : Unvouched::withheld);
    return trust::NoteKeys::no;
  }
  auto key = trusted_grant_key(recovery.trust, grant, std::move(*opened));
  if (!key) {
    // A trust file that does not read ends every recovery.
    if (key.error().kind() != CliError::Kind::Refused || if_untrusted == IfUntrusted::refuse)
      return std::unexpected(std::move(key).error());
    if (recovery.use == KeyUse::read)
      recovery.trust.tell_once(fmt::format("korvella: {}", key.error().display()));
    return trust::NoteKeys::no;
  }
  TRY_ASSIGN(const bool kept,
             kept_on_trust(recovery, hold_to_grant(recovery, ring, kind, resource_id, std::move(*key))));
  if (!kept) ring.clear();
  return trust::NoteKeys::yes;
}

}  // namespace

Result<KeyAtEpoch> trusted_grant_key(trust::TrustState& trust, const records::ShareGrant& grant,
                                     GrantKey opened) {
  std::optional<Bytes> served;
  if (opened.owner_signing_key.size() == 32) served = std::move(opened.owner_signing_key);
  TRY(trust::check_grant_owner(trust, grant, opened.role, served));
  return std::move(opened.key);
}

Result<std::optional<KeyAtEpoch>> open_current_resource_key(KeyRecovery& recovery, ResourceKind kind,
                                                            std::string_view resource_id) {
  session::TokenSessionOf tokens(recovery.session);
  TRY_ASSIGN(const auto record, endpoints::get_resource_key(tokens, resource_id, kind_query(kind)));
  if (record) {
    const auto epoch = key_epoch_of(record->key_epoch);
    auto key = open_owner_key(record->wrapped_rk_dek, recovery.dek);
    if (epoch && key) {
      KeyAtEpoch found{std::move(*key), *epoch};
      TRY(check_owner_current(recovery, kind, resource_id, found));
      return std::optional<KeyAtEpoch>(std::move(found));
    }
  }
  if (!recovery.sharing_secret || recovery.grants.empty()) return std::optional<KeyAtEpoch>();
  const auto* grant = current_grant(recovery.grants, resource_id, kind);
  if (grant == nullptr) return std::optional<KeyAtEpoch>();
  // The grant carries the key of the epoch the member joined at; the keys of
  // every later epoch reach the member sealed one by one, and writing needs
  // the newest. Both are one answer, checked together.
  TRY_ASSIGN(const auto sealed, endpoints::get_epoch_keyring(tokens, resource_id, kind_query(kind)));
  ResourceKeyring ring = open_member_epochs(sealed.keys, *recovery.sharing_secret);
  TRY_ASSIGN(const auto unnoted, unnoted_epochs(recovery, kind, resource_id, ring));
  TRY_ASSIGN(const auto material, endpoints::get_sealed_grant(tokens, grant->id));
  TRY_ASSIGN(const auto note, vouch_for_ring(recovery, kind, resource_id, *grant, material, ring, unnoted,
                                             IfUntrusted::refuse));
  TRY(trust::check_resource_keys(recovery.trust, kind, resource_id, ring, trust::KeyDoor::other, {}, note));
  return current_key(ring);
}

Result<std::optional<KeyAtEpoch>> recover_resource_key(session::Session& session, ByteView dek, ResourceKind kind,
                                                       std::string_view resource_id) {
  TRY_ASSIGN(auto grants, list_grants(session));
  KeyRecovery recovery = new_key_recovery(session, dek, secret_or_none(session), std::move(grants), KeyUse::seal);
  TRY_ASSIGN(auto key, open_current_resource_key(recovery, kind, resource_id));
  if (!key && kind == ResourceKind::Project && !session.org_keys.empty()) {
    TRY_ASSIGN(key, current_org_key(session, resource_id));
    if (key)
      TRY(trust::check_resource_keys(recovery.trust, kind, resource_id, ring_of_key(*key),
                                     trust::KeyDoor::other));
  }
  TRY(recovery.trust.commit(trust::IfUnwritable::tell));
  return key;
}

Result<ResourceKeyring> load_resource_keyring(session::Session& session, ByteView dek,
                                              std::optional<std::string_view> parent_id, ResourceKind kind,
                                              std::string_view resource_id) {
  auto secret = secret_or_none(session);
  TRY_ASSIGN(auto grants, list_grants(session));
  KeyRecovery recovery = new_key_recovery(session, dek, std::move(secret), std::move(grants), KeyUse::seal);
  TRY_ASSIGN(auto ring, resolve_resource_keyring(recovery, parent_id, kind, resource_id));
  TRY(recovery.trust.commit(trust::IfUnwritable::tell));
  return ring;
}

ResourceKeyring resource_keyring(session::Session& session, ByteView dek,
                                 std::optional<std::string_view> parent_id, ResourceKind kind,
                                 std::string_view resource_id) {
  auto ring = load_resource_keyring(session, dek, parent_id, kind, resource_id);
  if (ring) return std::move(*ring);
  // Keys refused on trust leave the resource unreadable: the refusal, which
  // names its way back, is said once rather than lost.
  if (ring.error().kind() == CliError::Kind::Refused)
    trust::TrustState(session).tell_once(fmt::format("korvella: {}", ring.error().display()));
  return ResourceKeyring{};
}

Result<ResourceKeyring> keyring_unless_failed_read(session::Session& session, ByteView dek,
                                                   std::optional<std::string_view> parent_id, ResourceKind kind,
                                                   std::string_view resource_id) {
  auto ring = load_resource_keyring(session, dek, parent_id, kind, resource_id);
  if (ring || is_failed_read(ring.error())) return ring;
  return ResourceKeyring{};
}

Result<ResourceKeyring> resolve_resource_keyring(KeyRecovery& recovery,
                                                 std::optional<std::string_view> parent_id, ResourceKind kind,
                                                 std::string_view resource_id) {
  const auto parent = effective_parent(parent_id, resource_id);
  TRY_ASSIGN(ResourceKeyring own, load_epoch_keyring(recovery, kind, resource_id, parent.has_value()));
  if (!own.empty() && !parent) return own;
  if (parent) {
    TRY_ASSIGN(const ResourceKeyring parent_ring,
               load_epoch_keyring(recovery, ResourceKind::Project, *parent, false));
    ChildKeys derived;
    if (!parent_ring.empty()) {
      TRY_ASSIGN(const auto* by_child, wraps_of_parent(recovery, *parent));
      if (const auto it = by_child->find(std::string(resource_id)); it != by_child->end())
        derived = open_child_wraps(it->second, parent_ring, resource_id, *parent);
    }
    // The resource's own keys win at equal epochs, and are no older wrap's.
    std::erase_if(derived.legacy_epochs, [&](std::uint8_t epoch) { return own.contains(epoch); });
    TRY_ASSIGN(const auto unvouched,
               merged_unvouched_epochs(recovery, kind, resource_id, own, derived, parent_ring, *parent));
    ResourceKeyring merged = merge_epoch_keys(std::move(own), std::move(derived.ring));
    if (!merged.empty()) {
      TRY_ASSIGN(const bool kept,
                 merged_ring_kept(recovery, kind, resource_id, merged, derived.legacy_epochs, unvouched));
      return kept ? std::move(merged) : ResourceKeyring{};
    }
  }
  TRY_ASSIGN(ResourceKeyring org_ring, org_keyring(recovery, kind, resource_id));
  TRY_ASSIGN(const bool kept, ring_kept(recovery, kind, resource_id, org_ring, trust::KeyDoor::other));
  return kept ? std::move(org_ring) : ResourceKeyring{};
}

Result<ResourceKeyring> load_epoch_keyring(KeyRecovery& recovery, ResourceKind kind,
                                           std::string_view resource_id, bool has_parent) {
  const ResourceName name{kind, std::string(resource_id)};
  if (const auto it = recovery.cache.resolved_keyrings.find(name);
      it != recovery.cache.resolved_keyrings.end())
    return it->second;
  // `unvouched`: the epochs used but not noted, when the ring is not noted.
  const auto remember = [&](ResourceKeyring ring, trust::KeyDoor door = trust::KeyDoor::other,
                            std::optional<std::vector<std::uint8_t>> unvouched =
                                std::nullopt) -> Result<ResourceKeyring> {
    const auto note = unvouched ? trust::NoteKeys::no : trust::NoteKeys::yes;
    TRY_ASSIGN(const bool kept, ring_kept(recovery, kind, resource_id, ring, door, {}, note));
    if (!kept) ring.clear();
    if (kept && unvouched && !unvouched->empty())
      recovery.cache.unvouched_epochs.insert_or_assign(name, std::move(*unvouched));
    recovery.cache.resolved_keyrings.insert_or_assign(name, ring);
    return ring;
  };

  const auto* grant = current_grant(recovery.grants, resource_id, kind);
  const bool owner_prefetched = recovery.cache.owner_epochs.contains(name);

  TRY_ASSIGN(const auto owner_records, owner_epochs(recovery, name));
  ResourceKeyring ring = open_owner_epochs(owner_records, recovery.dek);
  if (!ring.empty()) return remember(std::move(ring), trust::KeyDoor::owner);

  if (!recovery.sharing_secret) return remember({});
  const ByteView secret = *recovery.sharing_secret;

  const bool ask_member = grant != nullptr || !owner_records.empty() || !has_parent;
  if (ask_member) {
    TRY_ASSIGN(const auto member_records, member_epoch_keys(recovery, name));
    ring = open_member_epochs(member_records, secret);
    if (!ring.empty() && grant == nullptr) {
      // Keys with no grant listed to hold them to (left out of the listing,
      // listed as not accepted, or under another resource) are the service's
      // word alone: used, and noted only once a grant's material decides
      // their epochs. Epochs noted here already are vouched for by the notes.
      TRY_ASSIGN(auto unnoted, unnoted_epochs(recovery, kind, resource_id, ring));
      if (unnoted.empty()) return remember(std::move(ring));
      TRY_ASSIGN(const bool held_before,
                 held_grant_before(recovery, kind, resource_id, unnoted.size() < ring.size()));
      tell_unvouched(recovery, nullptr, kind, resource_id, unnoted,
                     held_before ? Unvouched::unlisted_after_grant : Unvouched::unlisted);
      return remember(std::move(ring), trust::KeyDoor::other, std::move(unnoted));
    }
  }

  if (grant != nullptr) {
    // Epochs all noted here are vouched for by the notes. Otherwise the grant
    // is asked, a batched read included, so that the epoch its role was signed
    // at is held to its key before a key the service chose there is noted.
    TRY_ASSIGN(const auto unnoted, unnoted_epochs(recovery, kind, resource_id, ring));
    if (!ring.empty() && unnoted.empty()) return remember(std::move(ring));
    TRY_ASSIGN(const auto material,
               sealed_grant(recovery, *grant, owner_prefetched,
                            ring.empty() ? IfNotPrefetched::nothing : IfNotPrefetched::ask));
    TRY_ASSIGN(const auto note, vouch_for_ring(recovery, kind, resource_id, *grant, material, ring, unnoted,
                                               IfUntrusted::set_aside));
    if (note == trust::NoteKeys::no) return remember(std::move(ring), trust::KeyDoor::other, unnoted);
    return remember(std::move(ring));
  }
  return remember(std::move(ring));
}

}  // namespace korvella::core::sharing
