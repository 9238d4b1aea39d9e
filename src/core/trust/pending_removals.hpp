#pragma once

#include <string>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// The member removals this device started, kept in the configuration folder
// (`pending-org-removals.json`) until they are finished. A removal is noted
// before its DELETE, so that when the service later answers 404 (a run that
// stopped after the service removed the member, or whose answer was lost) the
// re-run knows the member existed and goes on with the re-keying, while a
// mistyped id, never noted, stays a 404. The file holds ids only, owner-only
// all the same.
namespace korvella::core::trust {

struct PendingRemoval {
  std::string account;  // the account that removes
  std::string org_id;
  std::string member_user_id;
};

// Whether the removal is noted; false without a folder. A file that does not
// read as notes is a Config error naming it and where it stops reading.
[[nodiscard]] Result<bool> is_removal_pending(const session::Session& session, const PendingRemoval& removal);

// Notes the removal (once). Without a folder: the Config refusal of a missing
// folder.
[[nodiscard]] Result<void> note_pending_removal(const session::Session& session,
                                                const PendingRemoval& removal);

// Drops the note; the file goes with the last one. Nothing without a folder.
[[nodiscard]] Result<void> clear_pending_removal(const session::Session& session,
                                                 const PendingRemoval& removal);

}  // namespace korvella::core::trust
