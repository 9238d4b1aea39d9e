/*
 * Opens resource keys from their stored forms and chooses which grant or wrap to use. Most openers
 * fold decoding, decryption and length failures into an empty result, so a caller can go on to
 * another door; unwrap_child_key keeps the error, and open_child_wraps skips that wrap. Child
 * wraps are opened with the parent key of their epoch and filed by child epoch, and both the
 * chooser and the ring builder take that epoch from child_epoch_of. Nothing is kept between calls.
 */
#include "core/sharing/key_doors.hpp"

#include "base/text.hpp"
#include "crypto/base64.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/sealed_grant.hpp"

namespace korvella::core::sharing {
namespace {

// Resource keys reached through a grant or an organization are 32 bytes; the
// owner, member-epoch and parent doors keep whatever length opened.
constexpr std::size_t k_resource_key_size = 32;

std::string_view grant_kind_word(records::ResourceKind kind) {
  return kind == records::ResourceKind::Task ? "task" : "project";
}

// A wrap's child epoch: its own, or the parent's when it names none; nothing
// when it does not fit a byte.
std::optional<std::uint8_t> child_epoch_of(const records::ResourceKeyWrap& wrap, std::uint8_t parent_epoch) {
  // Under parent epoch 3, a wrap that names no child epoch gives 3, one that names 5 gives 5, and
  // one that names 300 gives nothing.
  if (!wrap.child_key_epoch) return parent_epoch;
  return key_epoch_of(*wrap.child_key_epoch);
}

// Compares only what can still differ: the caller has already matched the child id and the parent
// epoch. Identical duplicates are therefore no conflict.
bool same_wrap(const records::ResourceKeyWrap& a, const records::ResourceKeyWrap& b) {
  return a.wrapped_child_key == b.wrapped_child_key && a.child_key_epoch == b.child_key_epoch;
}

}  // namespace

std::optional<SecretBytes> open_owner_key(std::string_view wrapped_rk_dek, ByteView dek) {
  auto decoded = crypto::decode_base64(wrapped_rk_dek);
  if (!decoded) return std::nullopt;
  auto split = crypto::split_wrapped_key(*decoded);
  if (!split) return std::nullopt;
  auto key = crypto::open_split_wrapped_key(*split, dek);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<SecretBytes> open_member_key(std::string_view sealed_rk, ByteView sharing_secret) {
  auto key = crypto::open_sealed_box(sharing_secret, sealed_rk);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<GrantKey> open_grant_key(const records::SealedGrant& grant, ByteView sharing_secret,
                                       std::string_view resource_id,
                                       const std::optional<std::string>& member_user_id) {
  auto owner_key = crypto::decode_base64(grant.owner_ed25519_public_key);
  if (!owner_key) return std::nullopt;
  // A key of another length cannot verify the signature: the grant then
  // opens unverified.
  std::optional<ByteView> verifier;
  // The view borrows from owner_key, which is why owner_key is moved out only in the final return,
  // after the grant has been opened.
  if (owner_key->size() == 32) verifier = ByteView(*owner_key);
  auto opened = records::open_sealed_grant(grant.sealed_rk, grant.sealed_role, sharing_secret, verifier);
  if (!opened || opened->rk.size() != k_resource_key_size) return std::nullopt;
  // These comparisons read the ids that the signed role takes over below, so they must come before
  // those moves.
  if (opened->resource_id != resource_id || (member_user_id && opened->member_id != *member_user_id))
    return std::nullopt;
  const auto epoch = key_epoch_of(opened->key_epoch);
  if (!epoch) return std::nullopt;
  // The role keeps the epoch as it was opened, not the narrowed byte, because the caller checks
  // the signature over these same fields again.
  trust::SignedRole role{std::move(opened->resource_id), std::move(opened->member_id),
                         std::move(opened->role), opened->key_epoch, std::move(opened->sig)};
  return GrantKey{KeyAtEpoch{std::move(opened->rk), *epoch}, opened->signature_verified,
                  std::move(*owner_key), std::move(role)};
}

std::optional<SecretBytes> open_org_resource_key(std::string_view sealed_rk,
                                                 std::span<const SecretBytes> org_keys) {
  for (const auto& org_key : org_keys) {
    auto key = crypto::open_sealed_box(org_key, sealed_rk);
    // A box that opens to another length does not end the search; the next organization key is
    // still tried.
    if (key && key->size() == k_resource_key_size) return std::move(*key);
  }
  return std::nullopt;
}

const records::ShareGrant* current_grant(std::span<const records::ShareGrant> grants,
                                         std::string_view resource_id, records::ResourceKind kind) {
  for (const auto& grant : grants) {
    // Only the kind is compared without regard to case; direction and status must match exactly.
    // The result points into `grants`, so it is valid only as long as they are.
    if (grant.resource_id == resource_id && grant.direction == "incoming" && grant.status == "accepted" &&
        ascii_lowercase(grant.resource_kind) == grant_kind_word(kind)) {
      return &grant;
    }
  }
  return nullptr;
}

std::pair<std::string, std::string> name_with_folded_key(std::string_view resource_id,
                                                         std::string_view resource_kind) {
  return {std::string(resource_id), ascii_lowercase(resource_kind)};
}

std::optional<ChosenWrap> latest_child_key_wrap(std::span<const records::ResourceKeyWrap> wraps,
                                                std::string_view child_resource_id,
                                                std::uint8_t parent_epoch) {
  std::optional<ChosenWrap> chosen;
  bool conflicting = false;
  for (const auto& wrap : wraps) {
    if (wrap.child_resource_id != child_resource_id || wrap.parent_key_epoch != parent_epoch) continue;
    const auto child_epoch = child_epoch_of(wrap, parent_epoch);
    if (!child_epoch) continue;
    if (!chosen || *child_epoch > chosen->child_epoch) {
      chosen = ChosenWrap{&wrap, *child_epoch};
      // A higher epoch makes a conflict below it irrelevant. Two differing wraps at child epoch 2
      // followed by one at 3 give the wrap at 3; without that last one the result is empty.
      conflicting = false;
    } else if (*child_epoch == chosen->child_epoch && !same_wrap(wrap, *chosen->wrap)) {
      conflicting = true;
    }
  }
  if (conflicting) return std::nullopt;
  return chosen;
}

Result<SecretBytes> unwrap_child_key(const records::ResourceKeyWrap& wrap, ByteView parent_key,
                                     std::string_view child_resource_id, std::string_view parent_resource_id,
                                     std::uint8_t parent_epoch) {
  // Left empty when the wrap names no epoch, since that selects the older binding. Filling in the
  // parent's epoch here would ask for a binding the wrap was not made with.
  std::optional<std::uint32_t> child_epoch;
  if (wrap.child_key_epoch) child_epoch = static_cast<std::uint32_t>(*wrap.child_key_epoch);
  auto key = crypto::unwrap_key(wrap.wrapped_child_key, parent_key, child_resource_id, parent_resource_id,
                                parent_epoch, child_epoch);
  if (!key) return std::unexpected(CliError(std::move(key).error()));
  return std::move(*key);
}

ChildKeys open_child_wraps(std::span<const records::ResourceKeyWrap> wraps,
                           const ResourceKeyring& parent_ring, std::string_view child_resource_id,
                           std::string_view parent_resource_id) {
  ChildKeys keys;
  for (const auto& wrap : wraps) {
    if (wrap.child_resource_id != child_resource_id) continue;
    const auto parent_epoch = key_epoch_of(wrap.parent_key_epoch);
    if (!parent_epoch) continue;
    const auto* parent_key = key_at(parent_ring, *parent_epoch);
    if (parent_key == nullptr) continue;
    const auto child_epoch = child_epoch_of(wrap, *parent_epoch);
    if (!child_epoch) continue;
    auto key = unwrap_child_key(wrap, *parent_key, child_resource_id, parent_resource_id, *parent_epoch);
    // Skipped before anything is filed, so a key already held at this child epoch stays when a
    // later wrap fails to open.
    if (!key) continue;
    insert_key(keys.ring, *child_epoch, std::move(*key));
    // Overwritten together with the ring entry, so it names the parent epoch of the wrap that was
    // filed last.
    keys.parent_epochs.insert_or_assign(*child_epoch, *parent_epoch);
    // Erasing first keeps an epoch from being listed twice and lets a later wrap clear the mark:
    // one without a child epoch under parent epoch 4 lists 4, and a later one naming child epoch 4
    // takes it off.
    std::erase(keys.legacy_epochs, *child_epoch);
    if (!wrap.child_key_epoch) keys.legacy_epochs.push_back(*child_epoch);
  }
  return keys;
}

}  // namespace korvella::core::sharing
