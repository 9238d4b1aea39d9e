#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/secret.hpp"

namespace korvella::testing {

// One entry of an archive built for a test.
struct ArchiveEntry {
  enum class Type { file, folder, symlink, hardlink };

  // A regular file.
  ArchiveEntry(std::string path, std::string data) : path(std::move(path)), data(std::move(data)) {}
  static ArchiveEntry folder(std::string path) { return {std::move(path), Type::folder, {}}; }
  static ArchiveEntry symlink(std::string path, std::string target) {
    return {std::move(path), Type::symlink, std::move(target)};
  }
  static ArchiveEntry hardlink(std::string path, std::string target) {
    return {std::move(path), Type::hardlink, std::move(target)};
  }

  std::string path;
  std::string data;
  Type type = Type::file;
  std::string link_target;  // symlink and hardlink only

 private:
  ArchiveEntry(std::string path, Type type, std::string target)
      : path(std::move(path)), type(type), link_target(std::move(target)) {}
};

enum class ArchiveKind { tar_gz, plain_tar, zip, encrypted_zip };

// The archive's bytes, written in memory by libarchive in the entries' order.
Bytes build_archive(ArchiveKind kind, const std::vector<ArchiveEntry>& entries);

}  // namespace korvella::testing
