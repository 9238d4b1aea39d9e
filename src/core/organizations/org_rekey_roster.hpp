#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/sharing/key_recipients.hpp"
#include "core/sharing/left_out_member.hpp"
#include "core/trust/trust_state.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// Who the new keys of a rotation or a removal go to, read before the first
// write so the person can see it: the owner of a project cannot check its
// roster, which the service lists, and every live member must be served. The
// re-keys then seal to exactly these e-mails, project by project.
namespace korvella::core::organizations {

struct OrgRekeyRoster {
  std::vector<std::string> project_ids;
  // Per project, as org_project_grants gives them, or the error of that
  // listing: the project's re-key then fails with it and the others go on.
  std::vector<Result<std::vector<std::string>>> emails;
  std::vector<sharing::KeyRecipient> recipients;  // everyone once, in the order met
  // The account each recipient's address is pinned at, by position.
  std::vector<std::string> recipient_accounts;
  // Per project, the live grants that name a left-out member under another
  // id, or whose address looks up to their key: never recipients.
  std::vector<std::vector<sharing::WithheldGrant>> withheld;
  // The left-out members, with the addresses their own grants carry.
  std::vector<sharing::LeftOutMember> left_out;
};

// The projects' remaining members (every live grant with an address but those
// naming a member of `left_out`, by their id, an address of theirs, one their
// own grants carry, or a key pinned for them), each looked up and held against this machine's pins in
// `trust` (committed by the caller once it goes on), and marked outside the
// organization when their account is not among `members`. A member who
// published no key is left to that project's re-key, which refuses it; a key
// refused on trust ends the plan.
[[nodiscard]] Result<OrgRekeyRoster> plan_org_rekeys(session::Session& session, trust::TrustState& trust,
                                                     std::span<const std::string> projects,
                                                     std::span<const sharing::LeftOutMember> left_out,
                                                     std::span<const records::OrganizationMember> members);

// Those of the roster who were members when it was planned (`before`) and are
// not any more (`now`): removed while the rotation waited for its answer or
// its first write. They leave the roster and every project's e-mails, so that
// no new key reaches them; their addresses are returned. Whoever remains is
// marked again by `now`.
std::vector<std::string> leave_out_removed_members(OrgRekeyRoster& roster,
                                                   std::span<const records::OrganizationMember> before,
                                                   std::span<const records::OrganizationMember> now);

// The admins the new organization key is sealed to, their listed keys held
// against this machine's pins by account. An admin listed with this account's
// own sealing key (`own_key`) is this account's own copy: sealed to, never
// named, as a revocation names only the members and not the owner's copy.
// Each is named by account and, beside it, by the display name the member
// list gives.
[[nodiscard]] Result<std::vector<sharing::KeyRecipient>> admin_recipients(
    trust::TrustState& trust, std::span<const records::OrganizationMember* const> admins, ByteView own_key);

// An admin whom the roster also reaches, as the holder of a grant, is named by
// that address instead: the one this machine pinned for them.
void name_admins_by_address(std::span<sharing::KeyRecipient> admins, const OrgRekeyRoster& roster);

// Asked once the recipients are known, before anything is written; true: go on.
using ConfirmKeyRecipients = std::function<Result<bool>(std::span<const sharing::KeyRecipient>)>;

}  // namespace korvella::core::organizations
