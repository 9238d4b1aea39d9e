#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_identity.hpp"
#include "platform/system_error.hpp"

// Where a path leads once the links at its end are followed one at a time,
// the way the system follows them, keeping each link on the way: a write
// through them can then judge who made each link, write the file they name
// rather than replace the path, and check before it writes that none was
// swapped since.
namespace korvella::platform {

// A link as it was seen, not followed.
struct FollowedLink {
  std::filesystem::path path;
  FileIdentity identity;
  uid_t owner = 0;
};

// What stood at the end, not followed.
struct SeenFile {
  mode_t mode = 0;
  uid_t owner = 0;
  FileIdentity identity;
};

struct PathEnd {
  // The links followed, the named path first; empty when it is no link.
  // The entry of a descriptor below is not among them.
  std::vector<FollowedLink> links;
  // Where they lead; the named path itself when it is no link. A relative
  // target is taken in its link's folder, as the system takes it.
  std::filesystem::path path;
  // What stands there; none when nothing does.
  std::optional<SeenFile> seen;
  // The descriptor of this process that the last link is (/proc/self/fd/N,
  // also reached as /dev/stdout, /dev/stderr or /dev/fd/N): what is written
  // belongs in the file open there, not at any path.
  std::optional<int> descriptor;
};

// Fails on a link that cannot be read, on more links than the system follows
// (ELOOP), and on a target that cannot be looked at for another reason than
// its absence. The named path itself that cannot be looked at ends the walk
// with nothing seen: the write then says why.
[[nodiscard]] SysResult<PathEnd> follow_final_links(const std::filesystem::path& path);

// Whether each link followed still stands where it was seen.
[[nodiscard]] bool links_unchanged(const PathEnd& end);

}  // namespace korvella::platform
