#include "platform/file_swap.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace korvella::platform {
namespace {

namespace fs = std::filesystem;

bool exists_here(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A failure of one step, with the target it concerned.
struct StepFailure {
  fs::path target;
  int error_number;
};

// One swap: the old file linked to the backup name (when there is one), then
// the source renamed over the target.
struct Swapped {
  const FileSwap* swap;
  bool had_old;
};

std::optional<StepFailure> swap_one(const FileSwap& swap, std::vector<Swapped>& done) {
  const bool had_old = exists_here(swap.target);
  if (had_old) {
    if (::unlink(swap.backup.c_str()) != 0 && errno != ENOENT) return StepFailure{swap.target, errno};
    if (::link(swap.target.c_str(), swap.backup.c_str()) != 0) return StepFailure{swap.target, errno};
  }
  if (::rename(swap.source.c_str(), swap.target.c_str()) != 0) {
    const int error_number = errno;
    if (had_old) ::unlink(swap.backup.c_str());
    return StepFailure{swap.target, error_number};
  }
  done.push_back({&swap, had_old});
  return std::nullopt;
}

// Puts back the old file of one swap that went through; the error when that fails.
std::optional<int> undo(const Swapped& swapped) {
  const FileSwap& swap = *swapped.swap;
  const int result =
      swapped.had_old ? ::rename(swap.backup.c_str(), swap.target.c_str()) : ::unlink(swap.target.c_str());
  if (result != 0) return errno;
  return std::nullopt;
}

void sync_swapped_directory(const fs::path& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string failure_text(const StepFailure& failure) {
  return "could not replace " + failure.target.string() + ": " + system_error_text(failure.error_number);
}

}  // namespace

SysResult<void> swap_in_files(std::span<const FileSwap> swaps) {
  std::vector<Swapped> done;
  std::optional<StepFailure> failure;
  for (const FileSwap& swap : swaps) {
    failure = swap_one(swap, done);
    if (failure) break;
  }
  if (!failure) {
    for (const Swapped& swapped : done)
      if (swapped.had_old) ::unlink(swapped.swap->backup.c_str());
    if (!swaps.empty()) sync_swapped_directory(swaps.front().target.parent_path());
    return {};
  }

  std::string text = failure_text(*failure);
  // Newest first, so each target ends as it was before this call.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (const auto error_number = undo(*it)) {
      text += "; putting back " + it->swap->target.string() + " failed (" + system_error_text(*error_number) +
              ")";
      if (it->had_old) text += ": its previous file is " + it->swap->backup.string();
    }
  }
  if (!done.empty()) sync_swapped_directory(done.front().swap->target.parent_path());
  return std::unexpected(SystemError{std::move(text)});
}

}  // namespace korvella::platform
