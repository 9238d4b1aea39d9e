#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/system_error.hpp"

// Whether another local user could replace a folder: whoever can change a
// directory on the way to it can rename the folder away (its contents then
// seem gone) or put a folder or a link of their own in its place.
namespace korvella::platform {

// A directory on the way to a folder that a user other than this one and root
// could change.
struct UnsafeParent {
  std::filesystem::path parent;  // as it really is, links resolved (or a link of another user)
  std::string why;               // "can be written by others and is not sticky"
};

// Where a folder is, judged along its real path: every directory a name of
// the path is looked up in, from "/" down, the directories that hold the
// links on the way included, must belong to this user or to root and must not
// be writable by others unless sticky (a sticky directory lets nobody but an
// entry's owner rename it); each link on the way must belong to this user or
// to root too. A group that may write, where it is not sticky, is allowed
// only when it is a group of the owner's own, which no other account is in
// (group_members.hpp). A path that does not exist yet is judged as far as it
// exists.
struct FolderPlace {
  // The folder's real path; none when it does not exist (yet).
  std::optional<std::filesystem::path> real_path;
  std::optional<UnsafeParent> unsafe;
};

[[nodiscard]] SysResult<FolderPlace> judge_folder_place(const std::filesystem::path& folder);

}  // namespace korvella::platform
