/*
 * Fetches organization records and turns them into views with ownership and name filled in. Only
 * fetching the records can fail a read; an unknown caller id or a name that does not open just
 * leaves its part of the view less complete.
 */
#include "core/organizations/org_reads.hpp"

#include <nlohmann/json.hpp>

#include "core/organizations/org_names.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {

std::optional<std::string> caller_user_id(session::Session& session) {
  session::TokenSessionOf tokens(session);
  auto mine = endpoints::get_my_sharing_key(tokens);
  // The first test catches a failed request, the second an answer that holds no key.
  if (!mine || !*mine) return std::nullopt;
  return std::move((*mine)->user_id);
}

bool caller_owns(const std::optional<std::string>& caller, const records::Organization& org) {
  // An unknown caller gives false, so false does not prove that someone else is the owner.
  return caller && *caller == org.owner_user_id;
}

Result<std::vector<nlohmann::json>> list_organizations(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto list, endpoints::list_organizations(tokens));
  // Asked once before the loop, since the answer is the same for each organization.
  const auto caller = caller_user_id(session);
  std::vector<nlohmann::json> views;
  views.reserve(list.orgs.size());
  for (const auto& org : list.orgs)
    views.push_back(organization_view(org, open_org_name(session, org), caller_owns(caller, org)));
  return views;
}

Result<nlohmann::json> get_organization(session::Session& session, std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto org, endpoints::get_organization(tokens, org_id));
  const auto caller = caller_user_id(session);
  return organization_view(org, open_org_name(session, org), caller_owns(caller, org));
}

nlohmann::json answered_organization_view(session::Session& session, const records::Organization& org,
                                          std::optional<ByteView> private_key) {
  const auto caller = caller_user_id(session);
  // A given key spares the grant request; if it does not open the name, the session's own grant is
  // not tried instead.
  auto name = private_key ? open_org_name_with_key(org, *private_key) : open_org_name(session, org);
  return organization_view(org, name, caller_owns(caller, org));
}

}  // namespace korvella::core::organizations
