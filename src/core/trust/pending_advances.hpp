#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// The key advances that revocations still owe, kept in the configuration
// folder between runs (`pending-key-advances.json`). A revocation notes its
// advance before it deletes the grant, so a run stopped between the delete and
// the advance (or a delete whose answer never came) leaves a note that the
// next revocation of that grant, or the next share of that resource, finishes.
// The file holds ids and epochs only, owner-only all the same.
namespace korvella::core::trust {

// The member a roster leaves out: the revoked grant's member, so that another
// (pending) grant of the same person does not keep them in.
struct ExcludedMember {
  std::string member_type;
  std::string member_user_id;
  // The address their grant carried: a grant under another id with it is
  // theirs too. None in a note an earlier build wrote.
  std::optional<std::string> member_email = std::nullopt;
};

// One owed advance: the account that revoked, the grant, the resource ("task"
// or "project") and the epoch its key was at, from which it advances by one.
// For a task its project's members reach through the project's key, that
// project: the new key is owed a wrap under the project's key as well.
struct PendingAdvance {
  std::string account;
  std::string grant_id;
  std::string resource_id;
  std::string resource_kind;
  std::uint8_t from_epoch = 0;
  std::optional<ExcludedMember> excluded;
  std::optional<std::string> wrap_under_project;
  // Members whose grants were revoked while the advance waited for them to
  // go: it leaves them out as well.
  std::vector<ExcludedMember> also_excluded = {};
};

// Every note; none without a folder or a file. A file that does not read as
// notes is a Config error naming it and where it stops reading: a note
// silently dropped would leave an ex-member holding the current key.
[[nodiscard]] Result<std::vector<PendingAdvance>> read_pending_advances(const session::Session& session);

// The note of this account for this resource, if any.
[[nodiscard]] Result<std::optional<PendingAdvance>> find_pending_advance(const session::Session& session,
                                                                         std::string_view account,
                                                                         std::string_view resource_id);

// The note of this account for this grant, if any.
[[nodiscard]] Result<std::optional<PendingAdvance>> find_pending_advance_of_grant(
    const session::Session& session, std::string_view account, std::string_view grant_id);

// Files the note, replacing the account's note for the same resource. Without
// a folder nothing can be noted: the Config refusal of a missing folder.
[[nodiscard]] Result<void> note_pending_advance(const session::Session& session, const PendingAdvance& note);

// Removes the account's note for the resource; the file goes with the last note.
[[nodiscard]] Result<void> clear_pending_advance(const session::Session& session, std::string_view account,
                                                 std::string_view resource_id);

}  // namespace korvella::core::trust
