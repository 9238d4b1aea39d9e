#pragma once

#include <filesystem>
#include <span>

#include "platform/system_error.hpp"

namespace korvella::platform {

// One file to put in place of another: `source` takes the name `target`, and
// the file that was there stays reachable as `backup` until the whole set is in.
// All three lie in one directory, so every step is a rename(2) or link(2) within
// one file system.
struct FileSwap {
  std::filesystem::path source;
  std::filesystem::path target;
  std::filesystem::path backup;
};

// Puts every source in place of its target, in order, all or nothing. Each
// target is replaced atomically (a running program may be replaced; it keeps its
// old file open) after its old file has been linked to the backup name, so the
// target name never stands empty. When one step fails, the targets replaced
// before it get their old files back (a target that did not exist is removed
// again) and the error names the target that failed; the sources not yet moved
// stay where they were. The backups are removed at the end either way, except
// one whose target could not be put back: the error then names it.
SysResult<void> swap_in_files(std::span<const FileSwap> swaps);

}  // namespace korvella::platform
