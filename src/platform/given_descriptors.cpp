#include "platform/given_descriptors.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_identity.hpp"

namespace korvella::platform {
namespace {

struct GivenDescriptor {
  int fd = -1;
  FileIdentity identity;
};

std::optional<FileIdentity> identity_open_at(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::vector<GivenDescriptor> descriptors_open_now() {
  std::vector<GivenDescriptor> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    int fd = -1;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    const auto parsed = std::from_chars(entry->d_name, end, fd);
    if (parsed.ec != std::errc() || parsed.ptr != end || fd == own) continue;
    if (const auto identity = identity_open_at(fd)) open.push_back(GivenDescriptor{fd, *identity});
  }
  ::closedir(listing);
  return open;
}

// Taken as the program is loaded, before its own code opens anything; each
// with the file it held, so a number closed and reused later does not count.
const std::vector<GivenDescriptor> k_given_at_start = descriptors_open_now();

}  // namespace

bool given_at_start(int fd) {
  const auto identity = identity_open_at(fd);
  return identity && std::ranges::any_of(k_given_at_start, [&](const GivenDescriptor& given) {
           return given.fd == fd && given.identity == *identity;
         });
}

}  // namespace korvella::platform
