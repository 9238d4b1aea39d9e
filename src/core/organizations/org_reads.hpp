#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// Reading organizations: the listing and one organization, each with its name
// opened when this account holds the organization key.
namespace korvella::core::organizations {

// This account's user id, from its own published sharing key; nothing when
// that request fails for any reason (an account without a key included).
std::optional<std::string> caller_user_id(session::Session& session);

// True exactly when the caller's id is known and owns the organization.
bool caller_owns(const std::optional<std::string>& caller, const records::Organization& org);

// The organization views in the service's order: the listing first, then the
// caller's key, then one key-grant request per organization.
[[nodiscard]] Result<std::vector<nlohmann::json>> list_organizations(session::Session& session);

// One organization's view, read by its id as typed.
[[nodiscard]] Result<nlohmann::json> get_organization(session::Session& session, std::string_view org_id);

// The view of a record the service answered to a write, "isOwner" computed as
// the listing computes it and the name opened with `private_key` when given,
// else through this account's own grant.
nlohmann::json answered_organization_view(session::Session& session, const records::Organization& org,
                                          std::optional<ByteView> private_key);

}  // namespace korvella::core::organizations
