#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

// The removal of someone who is no longer a member of the organization. An
// admin who does not own a project can remove a member, but neither advance
// that project's key nor delete the grants its owner issued: the owner's own
// `org member rm` finishes the removal, and by then the service answers its
// DELETE with 404. Grant or no grant, the member may have copied the
// project's keys through the organization's door while they were one, so each
// project of the owner is re-keyed all the same.
namespace korvella::core::organizations {

struct NoMember {
  struct Grant {
    std::string grant_id;
    std::string project_id;
  };
  // This account's live grants to them on the organization's projects.
  std::vector<Grant> grants;
  // The organization's projects this account owns: what only it can re-key.
  std::vector<std::string> projects;

  // Whether this account has anything to finish: without a project of its
  // own, a 404 is the service's answer, as for any removal.
  bool finishes() const { return !projects.empty(); }
};

// None when `user_id` is among `members`. Otherwise what finishing their
// removal does here, read from the project owners' key copies and this
// account's grants; a failed read is the error. Refused when this account
// owns some of `projects` but is no admin holding the organization key
// (`key_held`), as every re-key needs: it names the promotion an admin gives
// first.
[[nodiscard]] Result<std::optional<NoMember>> plan_no_member_removal(
    session::Session& session, std::string_view org_id, std::string_view user_id,
    std::span<const std::string> projects, std::span<const records::OrganizationMember> members,
    bool key_held);

// What a dry run adds to its preview: {"isMember": false, "grantsToDelete":
// [{"grantId", "projectId"}], "projectsToRekey": [...], "note"}.
nlohmann::json no_member_preview(const NoMember& no_member, std::string_view org_id,
                                 std::string_view user_id);

// The lines shown before the question.
std::vector<std::string> no_member_lines(const NoMember& no_member, std::string_view org_id,
                                         std::string_view user_id);

// Turns a removal's report (with its "rotation") into that of someone the
// member list does not list, a former member or a mistyped id alike: nobody
// was removed ("removed" false, "isMember" false, no "alreadyRemoved"), and
// "finished" says whether the re-keying ran and left nothing to finish here.
void report_no_member(nlohmann::json& report, std::string_view user_id);

// What such a report says on standard error: that they are no member, and
// what was done here in their stead.
std::string no_member_done_line(const nlohmann::json& report);

}  // namespace korvella::core::organizations
