#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// Who may write a directory through its group. Every member of the group may,
// and so may every account whose primary group it is, though the group's own
// entry need not list those. Many systems give each user a group of their
// own, which only that user is in: a directory writable by it is no more open
// than one writable by its owner alone.
namespace korvella::platform {

// Why a directory owned by `owner` and writable by the group `group` is open
// to another account ("can be written by the group team, of which eve is a
// member too"), as the system's group and account databases say; none when
// only `owner`, the user this program runs as and root are in the group. A
// group the database does not name, or a database that cannot be read, counts
// as open: nothing then says who is in it. A group the system gives a process
// outside the databases (a container's added groups) is not seen.
[[nodiscard]] std::optional<std::string> group_open_to_others(gid_t group, uid_t owner);

}  // namespace korvella::platform
