#pragma once

#include <filesystem>
#include <string>

#include "platform/credential_store.hpp"

namespace korvella::platform {

// Entries as owner-only files in one directory, for machines without a Secret
// Service (headless, tests). The directory is 0700 and each file 0600; a write
// goes to a new temporary file that is synced and renamed over the entry, so a
// reader sees the old text or the new, never part of one. Symbolic links are
// never followed, neither at the directory nor at an entry.
class FileCredentialStore final : public CredentialStore {
 public:
  // The directory is created on the first write.
  explicit FileCredentialStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

  StoreResult<std::optional<SecretString>> read(std::string_view service, std::string_view user) override;
  StoreResult<void> write(std::string_view service, std::string_view user, std::string_view secret) override;
  StoreResult<void> erase(std::string_view service, std::string_view user) override;
  // Said plainly: the entries are not encrypted, only protected by file permissions.
  std::string location() const override;

  const std::filesystem::path& directory() const { return m_directory; }

  // The entry's file name: a hash of service and user, so that any user name
  // (an e-mail with '/', "..") stays one plain file name of fixed length.
  static std::string file_name(std::string_view service, std::string_view user);

 private:
  std::filesystem::path m_directory;
};

}  // namespace korvella::platform
