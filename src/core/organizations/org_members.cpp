/*
 * Lists and searches an organization's members, adds them and changes their roles. Both writes
 * first build a preview that returns before any request, then fill a request body and send it as
 * their last step. For the admin role the body also needs a key grant, so the organization key is
 * opened and sealed to the recipient in between. Any failure on that path returns before the write
 * is sent, leaving the membership as it was.
 */
#include "core/organizations/org_members.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "core/organizations/org_admin_grant.hpp"
#include "core/organizations/org_key.hpp"
#include "core/sharing/person_lookup.hpp"
#include "core/view/organization_views.hpp"
#include "endpoints/organizations.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {

Result<std::vector<records::OrganizationMember>> list_org_members(session::Session& session,
                                                                  std::string_view org_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::list_org_members(tokens, org_id));
  return std::move(list.members);
}

Result<std::vector<records::OrganizationMember>> search_org_directory(session::Session& session,
                                                                      std::string_view org_id,
                                                                      std::string_view query) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(auto list, endpoints::search_org_directory(tokens, org_id, query));
  return std::move(list.members);
}

Result<OpOutcome> add_org_member(session::Session& session, std::string_view org_id, std::string_view email,
                                 OrgRole role, bool apply) {
  // The trimmed text is used for the check, the preview, the key lookup and the request alike. An
  // email of spaces only becomes empty and is refused, in a dry run too.
  const std::string trimmed(trim_white_space(email));
  if (trimmed.empty()) return std::unexpected(CliError::refused("a member email is required"));
  const std::string_view wire_role = org_role_wire_name(role);
  // Returning here means a preview opens no key and looks nobody up, so it can succeed where the
  // applied run is refused.
  if (!apply) {
    return OpOutcome::dry_run("add_org_member",
                              {{"orgId", org_id}, {"memberEmail", trimmed}, {"role", wire_role}});
  }
  // The grant list stays empty unless the role is Admin; a plain member is added without this
  // session opening the organization key.
  endpoints::AddOrgMemberRequest body{.member_email = trimmed, .role = std::string(wire_role), .org_key_grants = {}};
  session::TokenSessionOf tokens(session);
  if (role == OrgRole::Admin) {
    // The caller's own key comes first: a session that cannot open it stops here, before the other
    // person is looked up.
    TRY_ASSIGN(const OrgWithKey found, org_for_session(session, org_id));
    TRY_ASSIGN(const auto person, sharing::lookup_pinned_sharing_key(session, trimmed));
    if (!person) {
      return std::unexpected(CliError::refused(fmt::format(
          "{} has published no sharing key yet, so the organization key cannot be sealed to them; add them as a "
          "member, or ask them to open Korvella once and retry",
          trimmed)));
    }
    // Key and epoch come from the same `found` record, so the grant is labelled with the epoch its
    // key was opened for. The published key's id travels with the key itself.
    TRY_ASSIGN(auto grant, seal_admin_org_key_grant(found.key.private_key, found.org.current_org_key_epoch,
                                                    person->published.user_id, person->published.id,
                                                    person->published.x25519_public_key));
    body.org_key_grants = std::vector<endpoints::OrgKeyGrantItem>{std::move(grant)};
  }
  TRY_ASSIGN(const records::OrganizationMember member, endpoints::add_org_member(tokens, org_id, body));
  return OpOutcome::applied(view::org_member_view(member));
}

Result<OpOutcome> change_org_member_role(session::Session& session, std::string_view org_id,
                                         std::string_view user_id, OrgRole role, bool apply) {
  const std::string_view wire_role = org_role_wire_name(role);
  // The Member role previews the demotion note and any other role the promotion note, whatever
  // role the member has now; the current role is not read.
  if (!apply) {
    return OpOutcome::dry_run(
        "change_org_member_role",
        {{"orgId", org_id},
         {"memberUserId", user_id},
         {"role", wire_role},
         {"note", role == OrgRole::Member ? k_demotion_note : k_promotion_note}});
  }
  endpoints::ChangeOrgMemberRoleRequest body{.role = std::string(wire_role), .org_key_grants = {}};
  session::TokenSessionOf tokens(session);
  if (role == OrgRole::Admin) {
    TRY_ASSIGN(const OrgWithKey found, org_for_session(session, org_id));
    TRY_ASSIGN(const auto members, list_org_members(session, org_id));
    // Ids are compared exactly, and an id that is not in the listing is refused before anything is
    // sealed.
    const auto member = std::ranges::find_if(members, [&](const auto& m) { return m.member_user_id == user_id; });
    if (member == members.end()) {
      return std::unexpected(CliError::refused(fmt::format("no member {} in this organization", user_id)));
    }
    // The grant needs both the key and its id, and both optionals are dereferenced below, so one
    // without the other is refused as well.
    if (!member->x25519_public_key || !member->x25519_public_key_id) {
      return std::unexpected(CliError::refused(
          "this member has published no sharing key, so the organization key cannot be sealed to them"));
    }
    TRY_ASSIGN(auto grant, seal_admin_org_key_grant(found.key.private_key, found.org.current_org_key_epoch,
                                                    user_id, *member->x25519_public_key_id,
                                                    *member->x25519_public_key));
    body.org_key_grants = std::vector<endpoints::OrgKeyGrantItem>{std::move(grant)};
  }
  // A change to Member reaches this request directly, with no grant in the body and without
  // opening the organization key.
  TRY_ASSIGN(const records::OrganizationMember member,
             endpoints::change_org_member_role(tokens, org_id, user_id, body));
  return OpOutcome::applied(view::org_member_view(member));
}

}  // namespace korvella::core::organizations
