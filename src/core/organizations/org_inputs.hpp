#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

// Checks of what a person types for organization members and invitations.
namespace korvella::core::organizations {

enum class OrgRole { Admin, Member };

// "admin" or "member", trimmed and compared ignoring ASCII case; Refused
// "unknown organization role '{}' (expected 'admin' or 'member')" otherwise.
[[nodiscard]] Result<OrgRole> parse_org_role(std::string_view text);

// The role as the member and invitation requests write it: "Admin", "Member".
std::string_view org_role_wire_name(OrgRole role);

// An invitation expiry as it will be sent: absent or blank is absent; else the
// trimmed text, which must be an RFC 3339 date-time with an offset. A bare
// date is refused: the service would ignore it and issue an invitation that
// never expires.
[[nodiscard]] Result<std::optional<std::string>> check_invite_expiry(const std::optional<std::string>& expiry);

}  // namespace korvella::core::organizations
