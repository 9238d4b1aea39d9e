#pragma once

#include <nlohmann/json_fwd.hpp>
#include <span>

#include "records/organizations.hpp"

namespace korvella::core::view {

// Rows of an organization's invitations, in input order, and the view of one member.
nlohmann::json org_claimed_invite_rows(std::span<const records::OrganizationClaimedInvite> invites);
nlohmann::json org_invite_rows(std::span<const records::OrganizationInvite> invites);
nlohmann::json org_member_view(const records::OrganizationMember& member);

}  // namespace korvella::core::view
