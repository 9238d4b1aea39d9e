#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "records/share_links.hpp"

// What a member removal leaves behind on the organization's projects: grants
// of the removed member that are still live, and projects whose key it did not
// advance. Each is said on its project's row ("left"), with who can finish it,
// and makes the command fail, so that a removal is never reported done while
// the removed member can still read what is written next.
namespace korvella::core::organizations {

// The removed member's live grants on the organization's projects, as their
// deletion went.
struct GrantDeletion {
  struct Failed {
    std::string grant_id;
    std::string project_id;
    std::string error;
  };
  std::vector<std::string> deleted;
  std::vector<Failed> failed;
  // The grant listing itself failed: none was deleted, any may be live.
  std::optional<std::string> listing_error;

  // {"deletedGrants": [...]} and, when something failed, "grantDeleteErrors".
  nlohmann::json report() const;
};

// A project of the sweep, as the removal met it. `owner` is the project's
// owner as its member roster names it; none when this account cannot see it.
struct SweptProject {
  bool other_owner = false;
  std::optional<records::ResourceMember> owner;
  // Whether that roster lists the removed member (holds an accepted grant
  // there); none when the roster is unknown: not read, or naming no owner.
  std::optional<bool> member_listed = std::nullopt;
  // Whether the owner is an admin of the organization; none when unknown.
  std::optional<bool> owner_is_admin = std::nullopt;
};

// Adds "left" (and, on a project another account owns, "owner") to the rows
// of `rows` (one per project of `projects`, in order) where something is left.
// Another account's project always names its owner's `org member rm`, as an
// admin (and the promotion first, for an owner known not to be one): only
// that deletes the grants the owner issued and advances the project's key.
void note_leftovers(nlohmann::json& rows, std::span<const SweptProject> projects,
                    const GrantDeletion& deletion, std::string_view org_id, std::string_view user_id);

// Once the report is printed: Refused naming every project whose re-key did
// not finish (the same command run again finishes it), every share given
// while a key was advanced that lacks an epoch (and what gives it back),
// every live grant that names the removed member under another id or key (and
// its way out), and
// every project where something else is left (its row says what, and who
// finishes it); none when the rows show nothing of the kind.
std::optional<CliError> unfinished_removal(const nlohmann::json& rows, std::string_view user_id);

}  // namespace korvella::core::organizations
