#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

// The key advances that revocations still owe, kept in the configuration
// folder (the session's `state_dir`) between runs. A revocation notes its
// advance before it deletes the grant, so a run stopped between the delete and
// the advance (or a delete whose answer never came) leaves a note that the
// next revocation of that grant, or the next share of that resource, finishes.
// The file holds ids and epochs only, owner-only all the same.
namespace korvella::core::sharing {

inline constexpr std::string_view k_pending_advances_file = "pending-key-advances.json";

// The member a roster leaves out: the revoked grant's member, so that another
// (pending) grant of the same person does not keep them in.
struct ExcludedMember {
  std::string member_type;
  std::string member_user_id;
};

// One owed advance: the account that revoked, the grant, the resource ("task"
// or "project") and the epoch its key was at, from which it advances by one.
struct PendingAdvance {
  std::string account;
  std::string grant_id;
  std::string resource_id;
  std::string resource_kind;
  std::uint8_t from_epoch = 0;
  std::optional<ExcludedMember> excluded;
};

// Every note in `dir`; none when there is no file. A file that does not read
// as notes is a Config error naming it: a note silently dropped would leave
// an ex-member holding the current key.
[[nodiscard]] Result<std::vector<PendingAdvance>> read_pending_advances(const std::filesystem::path& dir);

// The note of this account for this resource, if any.
[[nodiscard]] Result<std::optional<PendingAdvance>> find_pending_advance(const std::filesystem::path& dir,
                                                                         std::string_view account,
                                                                         std::string_view resource_id);

// The note of this account for this grant, if any.
[[nodiscard]] Result<std::optional<PendingAdvance>> find_pending_advance_of_grant(
    const std::filesystem::path& dir, std::string_view account, std::string_view grant_id);

// Files the note, replacing the account's note for the same resource; the
// folder is made owner-only when missing and the file is replaced whole.
[[nodiscard]] Result<void> note_pending_advance(const std::filesystem::path& dir, const PendingAdvance& note);

// Removes the account's note for the resource; the file goes with the last note.
[[nodiscard]] Result<void> clear_pending_advance(const std::filesystem::path& dir, std::string_view account,
                                                 std::string_view resource_id);

}  // namespace korvella::core::sharing
