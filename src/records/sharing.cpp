/*
 * Describes grants, sealed grants, public links and sender blocks to the JSON layer, one constant
 * table per record. It holds no read functions: callers reach a table through record_table() with
 * the record's type in json::Tag, as the two key lookups at the end do. The ShareLink table also
 * serves the link answers in share_links.cpp, which embed that record.
 */
#include "records/sharing.hpp"

#include "json/record.hpp"

namespace korvella::records {

using enum json::Presence;
using json::field;

const json::RecordTable& record_table(json::Tag<ShareGrant>) {
  using R = ShareGrant;
  // Only the first five fields are required; the others are defaulted. The two permission flags
  // start as false, so flags that are left out grant nothing. The dates and user ids are
  // optionals, which keeps an absent one apart from an empty text.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::resource_id>("resourceId", required),
      field<&R::resource_kind>("resourceKind", required),
      field<&R::status>("status", required),
      field<&R::direction>("direction", required),
      field<&R::can_write>("canWrite", defaulted),
      field<&R::can_comment>("canComment", defaulted),
      field<&R::key_epoch>("keyEpoch", defaulted),
      field<&R::owner_user_id>("ownerUserId", defaulted),
      field<&R::member_user_id>("memberUserId", defaulted),
      field<&R::member_email>("memberEmail", defaulted),
      field<&R::member_type>("memberType", defaulted),
      field<&R::status_version>("statusVersion", defaulted),
      field<&R::owner_display_name>("ownerDisplayName", defaulted),
      field<&R::created_at>("createdAt", defaulted),
      field<&R::accepted_at>("acceptedAt", defaulted),
  };
  static constexpr json::RecordTable table{"ShareGrant", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<GrantList>) {
  static constexpr json::FieldSpec fields[] = {field<&GrantList::grants>("grants", defaulted)};
  static constexpr json::RecordTable table{"GrantList", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<SealedGrant>) {
  using R = SealedGrant;
  // All four are required because they are used together: the role is signed by the owner, so the
  // Ed25519 key has to come with it, and the epoch tells which resource key was sealed.
  static constexpr json::FieldSpec fields[] = {
      field<&R::sealed_rk>("sealedRk", required),
      field<&R::sealed_role>("sealedRole", required),
      field<&R::key_epoch>("keyEpoch", required),
      field<&R::owner_ed25519_public_key>("ownerEd25519PublicKey", required),
  };
  static constexpr json::RecordTable table{"SealedGrant", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareLink>) {
  using R = ShareLink;
  // maxViews is an optional, so a link without a limit differs from one with a limit of 0;
  // viewCount is a plain number that starts at 0.
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::resource_id>("resourceId", required),
      field<&R::expires_at>("expiresAt", defaulted),
      field<&R::max_views>("maxViews", defaulted),
      field<&R::view_count>("viewCount", defaulted),
      field<&R::revoked>("revoked", defaulted),
      field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"ShareLink", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareBlock>) {
  using R = ShareBlock;
  static constexpr json::FieldSpec fields[] = {
      field<&R::id>("id", required),
      field<&R::created_at>("createdAt", required),
  };
  static constexpr json::RecordTable table{"ShareBlock", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ShareBlockList>) {
  static constexpr json::FieldSpec fields[] = {field<&ShareBlockList::blocks>("blocks", defaulted)};
  static constexpr json::RecordTable table{"ShareBlockList", fields};
  return table;
}

std::size_t share_grant_field_from_key(std::string_view key) {
  // Goes through record_table(), so the lookup follows changes to the grant's fields without an
  // edit here.
  return json::field_from_key(record_table(json::Tag<ShareGrant>{}), key);
}

std::size_t share_link_field_from_key(std::string_view key) {
  return json::field_from_key(record_table(json::Tag<ShareLink>{}), key);
}

}  // namespace korvella::records
