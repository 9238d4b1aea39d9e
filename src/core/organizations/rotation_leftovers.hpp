#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/organizations/org_rekey_roster.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// Whom a rotation sealed a new key to and who has left the organization since:
// a removal that landed while the rotation ran (on another machine, or by
// another admin) does not stop the re-keys it had planned, so the rotation
// reads the members once more before it ends and names each of them with
// what finishes their removal.
namespace korvella::core::organizations {

struct RemovedRecipient {
  std::string user_id;
  std::optional<std::string> email;  // none for an admin, named by account
  std::string finish;                // the command that finishes it, and why
};

// `admins` got the new organization key; `rows` are the rotation's project
// rows (`resealedTo`, `epochAdvanced`); `planned` the members as the roster was
// read, so that someone shared with from outside the organization is not
// taken for a removed member. A recipient who left is named when something
// of theirs is left: a live grant on the organization's projects (their
// removal's re-run finishes it), the newest key of a project (the next
// rotation re-keys past it), or the new organization key. A failed read is
// returned.
[[nodiscard]] Result<std::vector<RemovedRecipient>> recipients_removed_meanwhile(
    session::Session& session, std::string_view org_id, const OrgRekeyRoster& roster,
    std::span<const records::OrganizationMember> planned,
    std::span<const records::OrganizationMember* const> admins, const nlohmann::json& rows);

// {"userId", "email", "finish"} each.
nlohmann::json removed_recipients_view(std::span<const RemovedRecipient> removed);

// Refused naming each of them and what finishes it; none when there are none.
std::optional<CliError> removed_recipients_refusal(std::string_view org_id,
                                                   std::span<const RemovedRecipient> removed);

// Refused when the members could not be read once more: who left cannot be
// told, and the refusal says how to find out.
CliError members_unread_at_the_end(std::string_view org_id, const CliError& cause);

}  // namespace korvella::core::organizations
