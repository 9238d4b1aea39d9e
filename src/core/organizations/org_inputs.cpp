/*
 * Turns typed role and expiry text into values fit to send, or refuses it with a message that
 * quotes the trimmed input.
 */
#include "core/organizations/org_inputs.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/view/rfc3339.hpp"

namespace korvella::core::organizations {

// " Admin " is trimmed and lowered to "admin" before comparing. The refusal quotes that lowered
// form, so "Owner" is reported as 'owner'.
Result<OrgRole> parse_org_role(std::string_view text) {
  const std::string role = ascii_lowercase(trim_white_space(text));
  if (role == "admin") return OrgRole::Admin;
  if (role == "member") return OrgRole::Member;
  return std::unexpected(
      CliError::refused(fmt::format("unknown organization role '{}' (expected 'admin' or 'member')", role)));
}

std::string_view org_role_wire_name(OrgRole role) { return role == OrgRole::Admin ? "Admin" : "Member"; }

Result<std::optional<std::string>> check_invite_expiry(const std::optional<std::string>& expiry) {
  if (!expiry) return std::optional<std::string>();
  const std::string_view trimmed = trim_white_space(*expiry);
  if (trimmed.empty()) return std::optional<std::string>();
  // The parsed time serves only as a check: what is returned is the typed text without its
  // surrounding blanks, offset included.
  if (!view::parse_rfc3339(trimmed)) {
    return std::unexpected(CliError::refused(fmt::format(
        "'{}' is not an RFC 3339 timestamp (e.g. 2026-09-01T12:00:00Z); the server would have ignored it and "
        "issued an invitation that never expires",
        trimmed)));
  }
  return std::optional<std::string>(trimmed);
}

}  // namespace korvella::core::organizations
