/*
 * Turns organization invitations and members into JSON objects, one row per invitation. The
 * lambdas name their return type because a braced list alone gives the compiler nothing to deduce.
 */
#include "core/view/organization_views.hpp"

#include <nlohmann/json.hpp>

#include "core/view/json_values.hpp"

namespace korvella::core::view {

nlohmann::json org_claimed_invite_rows(std::span<const records::OrganizationClaimedInvite> invites) {
  return rows_of(invites, [](const records::OrganizationClaimedInvite& i) -> nlohmann::json {
    return {{"inviteId", i.invite_id}, {"orgId", i.org_id}, {"role", i.role}};
  });
}

nlohmann::json org_invite_rows(std::span<const records::OrganizationInvite> invites) {
  return rows_of(invites, [](const records::OrganizationInvite& i) -> nlohmann::json {
    // An absent date becomes null, so the row keeps the same five keys for every invitation.
    return {
        {"claimed", i.claimed},
        {"createdAt", text_or_null(i.created_at)},
        {"expiresAt", text_or_null(i.expires_at)},
        {"inviteId", i.invite_id},
        {"role", i.role},
    };
  });
}

nlohmann::json org_member_view(const records::OrganizationMember& member) {
  // Only the presence of the member's key is shown, not the key itself.
  return {
      {"displayName", member.display_name},
      {"hasPublishedKey", member.x25519_public_key.has_value()},
      {"role", member.role},
      {"status", member.status},
      {"userId", member.member_user_id},
  };
}

}  // namespace korvella::core::view
