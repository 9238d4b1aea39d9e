#include "core/sharing/resource_key_recovery.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/text.hpp"
#include "core/sharing/advanced_epochs.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/sharing/nil_id.hpp"
#include "core/sharing/peer_key_pins.hpp"
#include "core/sharing/sharing_secret.hpp"
#include "endpoints/organizations.hpp"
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
Result<std::optional<records::SealedGrant>> sealed_grant(KeyRecovery& recovery,
                                                         const records::ShareGrant& grant, bool prefetched) {
  if (prefetched) {
    const auto it =
        recovery.cache.sealed_grants.find(name_with_folded_key(grant.resource_id, grant.resource_kind));
    if (it == recovery.cache.sealed_grants.end()) return std::optional<records::SealedGrant>();
    return std::optional<records::SealedGrant>(it->second);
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
  return ring;
}

// The organization door of the single-key recovery: the highest epoch wins,
// the earlier record at equal epochs.
Result<std::optional<KeyAtEpoch>> current_org_key(session::Session& session, std::string_view project_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_org_resource_keys(tokens, project_id));
  std::optional<KeyAtEpoch> best;
  for (const auto& record : list.keys) {
    const auto epoch = key_epoch_of(record.key_epoch);
    if (!epoch || (best && *epoch <= best->epoch)) continue;
    if (auto key = open_org_resource_key(record.sealed_rk, session.org_keys))
      best = KeyAtEpoch{std::move(*key), *epoch};
  }
  return best;
}

}  // namespace

Result<KeyAtEpoch> trusted_grant_key(const session::Session& session, const records::ShareGrant& grant,
                                     GrantKey opened) {
  const auto refusal = [&](std::string_view why) {
    return std::unexpected(CliError::refused(fmt::format("refusing the key of grant {} ({} {}): {}", grant.id,
                                                         ascii_lowercase(grant.resource_kind), grant.resource_id,
                                                         why)));
  };
  if (!opened.signature_verified) {
    return refusal(
        "the owner's signature on it does not verify, so the key in it may not be the owner's; nothing is sealed "
        "under it, and what only it opens stays unreadable");
  }
  if (!grant.owner_user_id)
    return refusal("the grant names no owner whose signing key could be checked against the one pinned");
  const PeerKey signing{PeerKeyKind::signing, opened.owner_signing_key};
  TRY(check_peer_keys(session, *grant.owner_user_id, fmt::format("the owner of grant {}", grant.id), {&signing, 1}));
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
      TRY(check_owner_key(recovery.session, kind, resource_id, found));
      return std::optional<KeyAtEpoch>(std::move(found));
    }
  }
  if (!recovery.sharing_secret || recovery.grants.empty()) return std::optional<KeyAtEpoch>();
  const auto* grant = current_grant(recovery.grants, resource_id, kind);
  if (grant == nullptr) return std::optional<KeyAtEpoch>();
  std::optional<KeyAtEpoch> newest;
  TRY_ASSIGN(const auto material, endpoints::get_sealed_grant(tokens, grant->id));
  if (material) {
    if (auto opened = open_grant_key(*material, *recovery.sharing_secret, resource_id, grant->member_user_id)) {
      TRY_ASSIGN(KeyAtEpoch key, trusted_grant_key(recovery.session, *grant, std::move(*opened)));
      newest = std::move(key);
    }
  }
  // The grant carries the key of the epoch the member joined at; the keys of
  // every later epoch reach the member sealed one by one, and writing needs
  // the newest.
  TRY_ASSIGN(const auto sealed, endpoints::get_epoch_keyring(tokens, resource_id, kind_query(kind)));
  const ResourceKeyring ring = open_member_epochs(sealed.keys, *recovery.sharing_secret);
  TRY(check_served_ring(recovery.session, kind, resource_id, ring, RingDoor::other));
  if (auto later = current_key(ring); later && (!newest || later->epoch > newest->epoch)) newest = std::move(later);
  return newest;
}

Result<std::optional<KeyAtEpoch>> recover_resource_key(session::Session& session, ByteView dek, ResourceKind kind,
                                                       std::string_view resource_id) {
  TRY_ASSIGN(auto grants, list_grants(session));
  KeyRecovery recovery{session, dek, secret_or_none(session), std::move(grants), {}};
  TRY_ASSIGN(auto key, open_current_resource_key(recovery, kind, resource_id));
  if (key) return key;
  if (kind != ResourceKind::Project || session.org_keys.empty()) return std::optional<KeyAtEpoch>();
  return current_org_key(session, resource_id);
}

Result<ResourceKeyring> load_resource_keyring(session::Session& session, ByteView dek,
                                              std::optional<std::string_view> parent_id, ResourceKind kind,
                                              std::string_view resource_id) {
  auto secret = secret_or_none(session);
  TRY_ASSIGN(auto grants, list_grants(session));
  KeyRecovery recovery{session, dek, std::move(secret), std::move(grants), {}};
  return resolve_resource_keyring(recovery, parent_id, kind, resource_id);
}

ResourceKeyring resource_keyring(session::Session& session, ByteView dek,
                                 std::optional<std::string_view> parent_id, ResourceKind kind,
                                 std::string_view resource_id) {
  auto ring = load_resource_keyring(session, dek, parent_id, kind, resource_id);
  return ring ? std::move(*ring) : ResourceKeyring{};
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
    ResourceKeyring derived;
    if (!parent_ring.empty()) {
      TRY_ASSIGN(const auto* by_child, wraps_of_parent(recovery, *parent));
      if (const auto it = by_child->find(std::string(resource_id)); it != by_child->end())
        derived = open_child_wraps(it->second, parent_ring, resource_id, *parent);
    }
    ResourceKeyring merged = merge_epoch_keys(std::move(own), std::move(derived));
    if (!merged.empty()) {
      TRY(check_served_ring(recovery.session, kind, resource_id, merged, RingDoor::other));
      return merged;
    }
  }
  TRY_ASSIGN(ResourceKeyring org_ring, org_keyring(recovery, kind, resource_id));
  TRY(check_served_ring(recovery.session, kind, resource_id, org_ring, RingDoor::other));
  return org_ring;
}

Result<ResourceKeyring> load_epoch_keyring(KeyRecovery& recovery, ResourceKind kind,
                                           std::string_view resource_id, bool has_parent) {
  const ResourceName name{kind, std::string(resource_id)};
  if (const auto it = recovery.cache.resolved_keyrings.find(name);
      it != recovery.cache.resolved_keyrings.end())
    return it->second;
  const auto remember = [&](ResourceKeyring ring, RingDoor door = RingDoor::other) -> Result<ResourceKeyring> {
    TRY(check_served_ring(recovery.session, kind, resource_id, ring, door));
    recovery.cache.resolved_keyrings.insert_or_assign(name, ring);
    return ring;
  };

  const auto* grant = current_grant(recovery.grants, resource_id, kind);
  const bool owner_prefetched = recovery.cache.owner_epochs.contains(name);

  TRY_ASSIGN(const auto owner_records, owner_epochs(recovery, name));
  ResourceKeyring ring = open_owner_epochs(owner_records, recovery.dek);
  if (!ring.empty()) return remember(std::move(ring), RingDoor::owner);

  if (!recovery.sharing_secret) return remember({});
  const ByteView secret = *recovery.sharing_secret;

  const bool ask_member = grant != nullptr || !owner_records.empty() || !has_parent;
  if (ask_member) {
    TRY_ASSIGN(const auto member_records, member_epoch_keys(recovery, name));
    ring = open_member_epochs(member_records, secret);
    if (!ring.empty()) return remember(std::move(ring));
  }

  if (grant != nullptr) {
    TRY_ASSIGN(const auto material, sealed_grant(recovery, *grant, owner_prefetched));
    // A grant that is not trusted opens nothing here: what only its key
    // would open is shown as unreadable, and writers refuse it by name.
    if (auto opened = material ? open_grant_key(*material, secret, resource_id, grant->member_user_id)
                               : std::nullopt) {
      if (auto key = trusted_grant_key(recovery.session, *grant, std::move(*opened)))
        insert_key(ring, key->epoch, std::move(key->key));
    }
  }
  return remember(std::move(ring));
}

}  // namespace korvella::core::sharing
