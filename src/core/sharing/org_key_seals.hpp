#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/sharing/keyrings.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// An organization's private key as this account opens it: from its own
// "AdminSeal" grants, sealed to its sharing key, which only admins hold. The
// key opened is remembered in the session, where the organization door of
// key recovery tries it. Sharing needs it to stage an organization project's
// door to a new epoch; core/organizations builds the rest of the
// organization's key handling on it.
namespace korvella::core::sharing {

// This account's "AdminSeal" grants of the organization, as the service lists
// them: the grantee is not compared, a grant sealed to someone else simply
// fails to open.
[[nodiscard]] Result<std::vector<records::OrganizationKeyGrant>> admin_seal_grants(session::Session& session,
                                                                                   std::string_view org_id);

// The key at the organization's current epoch and, with `with_older`, the
// key of every epoch the grants open, the current one included. Refused
// "this account holds no current organization key; only an admin can run
// this" without a grant at the current epoch, and when there is no sharing
// secret; a grant at the current epoch that does not open is a Crypto error.
struct OpenedOrgKeys {
  SecretBytes current;
  ResourceKeyring by_epoch;
};
[[nodiscard]] Result<OpenedOrgKeys> open_admin_seals(session::Session& session,
                                                     const records::Organization& org,
                                                     std::span<const records::OrganizationKeyGrant> grants,
                                                     bool with_older);

// The current key where the grants were read and one opens; none where none
// does. Only grants that could not be read are an error.
[[nodiscard]] Result<std::optional<SecretBytes>> held_admin_seal_key(session::Session& session,
                                                                     const records::Organization& org);

// Appends a copy to the session's organization keys unless equal bytes are
// already held.
void remember_org_key(session::Session& session, ByteView key);

// The organization with exactly this id among the account's organizations;
// none when it is not listed.
[[nodiscard]] Result<std::optional<records::Organization>> find_listed_organization(session::Session& session,
                                                                                    std::string_view org_id);

}  // namespace korvella::core::sharing
