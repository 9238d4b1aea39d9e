#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/system_error.hpp"

// Which file a name or an open descriptor reaches, and where it really lies.
namespace korvella::platform {

// Two hard links of one file, or a folder and a bind mount of it, have the
// same identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file open on `fd`; `shown` names it in a failure.
[[nodiscard]] SysResult<FileIdentity> identity_of(int fd, const std::filesystem::path& shown);

// Where the file open on `fd` lies, every link resolved: read back from the
// descriptor, so a link changed after the open cannot point elsewhere.
[[nodiscard]] SysResult<std::filesystem::path> real_path_of(int fd, const std::filesystem::path& shown);

// The folder and every entry below it, each with its identity, looked at
// without following a link. An entry that cannot be looked at is left out.
std::vector<std::pair<FileIdentity, std::filesystem::path>> identities_under(
    const std::filesystem::path& folder);

}  // namespace korvella::platform
