#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "core/organizations/org_projects.hpp"
#include "core/sharing/key_recipients.hpp"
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
};

// The projects' remaining members (every live grant but `excluded_user_id`'s,
// as org_project_grants gives them), each looked up and held
// against this machine's pins in `trust` (committed by the caller once it goes
// on). A member who published no key is left to that project's re-key, which
// refuses it; a key refused on trust ends the plan.
[[nodiscard]] Result<OrgRekeyRoster> plan_org_rekeys(session::Session& session, trust::TrustState& trust,
                                                     std::span<const std::string> projects,
                                                     std::string_view excluded_user_id);

// The admins the new organization key is sealed to, their listed keys held
// against this machine's pins by account.
[[nodiscard]] Result<std::vector<sharing::KeyRecipient>> admin_recipients(
    trust::TrustState& trust, std::span<const records::OrganizationMember* const> admins);

// Asked once the recipients are known, before anything is written; true: go on.
using ConfirmKeyRecipients = std::function<Result<bool>(std::span<const sharing::KeyRecipient>)>;

}  // namespace korvella::core::organizations
