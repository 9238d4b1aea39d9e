#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// Invite seals this device sent and has not seen answered, kept in the
// configuration folder (`pending-invite-seals.json`). A sealed invite leaves
// the service's list of claimed invites and no endpoint lists it again, so a
// seal whose answer was lost would read as never claimed; the note, written
// before the seal is sent, lets the same seal run again find that the claimer
// holds a grant and say the invite is sealed. The file holds ids only,
// owner-only all the same.
namespace korvella::core::trust {

// One seal sent: the account that sealed, the invite, its task and the user
// the key was sealed to.
struct PendingSeal {
  std::string account;
  std::string invite_id;
  std::string task_id;
  std::string claimer_user_id;
};

// The note of this account for this invite, if any; none without a folder. A
// file that does not read as notes is a Config error naming it and where it
// stops reading.
[[nodiscard]] Result<std::optional<PendingSeal>> find_pending_seal(const session::Session& session,
                                                                   std::string_view account,
                                                                   std::string_view invite_id);

// Files the note, replacing the account's note for the same invite. Without a
// folder: the Config refusal of a missing folder.
[[nodiscard]] Result<void> note_pending_seal(const session::Session& session, const PendingSeal& note);

// Drops the account's note for the invite; the file goes with the last one.
// Nothing without a folder.
[[nodiscard]] Result<void> clear_pending_seal(const session::Session& session, std::string_view account,
                                              std::string_view invite_id);

}  // namespace korvella::core::trust
