#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

// The member removals this device started, kept in the configuration folder
// (the session's `state_dir`) until they are finished. A removal is noted
// before its DELETE, so that when the service later answers 404 (a run that
// stopped after the service removed the member, or whose answer was lost) the
// re-run knows the member existed and goes on with the re-keying, while a
// mistyped id, never noted, stays a 404. The file holds ids only, owner-only
// all the same.
namespace korvella::core::organizations {

inline constexpr std::string_view k_pending_removals_file = "pending-org-removals.json";

struct PendingRemoval {
  std::string account;  // the account that removes
  std::string org_id;
  std::string member_user_id;
};

// Whether the removal is noted. A file that does not read as notes is a
// Config error naming it.
[[nodiscard]] Result<bool> is_removal_pending(const std::filesystem::path& dir, const PendingRemoval& removal);

// Notes the removal (once); the folder is made owner-only when missing and the
// file is replaced whole.
[[nodiscard]] Result<void> note_pending_removal(const std::filesystem::path& dir, const PendingRemoval& removal);

// Drops the note; the file goes with the last one.
[[nodiscard]] Result<void> clear_pending_removal(const std::filesystem::path& dir, const PendingRemoval& removal);

}  // namespace korvella::core::organizations
