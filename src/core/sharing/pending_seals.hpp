#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// Invite seals this device sent and has not seen answered, kept in the
// configuration folder (the session's `state_dir`) beside the pending key
// advances. A sealed invite leaves the service's list of claimed invites and
// no endpoint lists it again, so a seal whose answer was lost would read as
// never claimed; the note, written before the seal is sent, lets the same
// seal run again find that the claimer holds a grant and say the invite is
// sealed. The file holds ids only, owner-only all the same.
namespace korvella::core::sharing {

inline constexpr std::string_view k_pending_seals_file = "pending-invite-seals.json";

// One seal sent: the account that sealed, the invite, its task and the user
// the key was sealed to.
struct PendingSeal {
  std::string account;
  std::string invite_id;
  std::string task_id;
  std::string claimer_user_id;
};

// Every note in `dir`; none when there is no file. A file that does not read
// as notes is a Config error naming it.
[[nodiscard]] Result<std::vector<PendingSeal>> read_pending_seals(const std::filesystem::path& dir);

// The note of this account for this invite, if any.
[[nodiscard]] Result<std::optional<PendingSeal>> find_pending_seal(const std::filesystem::path& dir,
                                                                   std::string_view account,
                                                                   std::string_view invite_id);

// Files the note, replacing the account's note for the same invite; the folder
// is made owner-only when missing and the file is replaced whole.
[[nodiscard]] Result<void> note_pending_seal(const std::filesystem::path& dir, const PendingSeal& note);

// Removes the account's note for the invite; the file goes with the last note.
[[nodiscard]] Result<void> clear_pending_seal(const std::filesystem::path& dir, std::string_view account,
                                              std::string_view invite_id);

}  // namespace korvella::core::sharing
