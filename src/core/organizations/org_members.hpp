#pragma once

#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/organizations/org_inputs.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// The people of an organization. Only admins hold the organization key, so
// making someone an admin seals the key to their published sharing key here;
// a demotion only changes the role and takes nothing back.
namespace korvella::core::organizations {

inline constexpr std::string_view k_demotion_note =
    "a demotion does not revoke the organization key this member already holds; run `korvella org rotate-key` "
    "for that";
inline constexpr std::string_view k_promotion_note = "the organization key will be sealed to this member";

[[nodiscard]] Result<std::vector<records::OrganizationMember>> list_org_members(session::Session& session,
                                                                                std::string_view org_id);
// The query goes into the request percent-encoded, untrimmed.
[[nodiscard]] Result<std::vector<records::OrganizationMember>> search_org_directory(session::Session& session,
                                                                                    std::string_view org_id,
                                                                                    std::string_view query);

// Applied: the new member's view. A dry run checks nothing beyond the email.
[[nodiscard]] Result<OpOutcome> add_org_member(session::Session& session, std::string_view org_id,
                                               std::string_view email, OrgRole role, bool apply);

// Applied: the member's view after the change.
[[nodiscard]] Result<OpOutcome> change_org_member_role(session::Session& session, std::string_view org_id,
                                                       std::string_view user_id, OrgRole role, bool apply);

}  // namespace korvella::core::organizations
