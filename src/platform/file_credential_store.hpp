#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/secret.hpp"
#include "platform/credential_store.hpp"

namespace korvella::platform {

// Entries as owner-only files in one directory, for machines without a Secret
// Service (headless, tests). The directory is 0700 and each file 0600; a write
// goes to a new temporary file that is synced and renamed over the entry, so a
// reader sees the old text or the new, never part of one. Each entry's file
// has one beside it that holds its service and user, written first, so the
// store can list the entries it wrote. Symbolic links are never followed,
// neither at the directory nor at an entry. The directory's parent is the
// configuration folder: a write goes only into one that passes the checks
// every file korvella keeps there passes (own_folder.hpp).
class FileCredentialStore final : public CredentialStore {
 public:
  // Hashes the bytes that name an entry into lower-case hexadecimal digits of a
  // fixed count; the names of existing entries depend on it never changing.
  using NameDigest = std::string (*)(ByteView bytes);

  // The directory is created on the first write.
  FileCredentialStore(std::filesystem::path directory, NameDigest digest)
      : m_directory(std::move(directory)), m_digest(digest) {}

  StoreResult<std::optional<SecretString>> read(std::string_view service, std::string_view user) override;
  StoreResult<void> write(std::string_view service, std::string_view user, std::string_view secret) override;
  StoreResult<void> erase(std::string_view service, std::string_view user) override;
  // The users of the entries this store wrote (or an earlier one that kept
  // their names): an entry without its names is not found.
  StoreResult<std::vector<std::string>> users(std::string_view service) override;
  StoreResult<void> check_writable() override;
  // Said plainly: the entries are not encrypted, only protected by file permissions.
  std::string location() const override;
  std::string name() const override;

  const std::filesystem::path& directory() const { return m_directory; }

  // The entry's file name: a digest of service and user, so that any user name
  // (an e-mail with '/', "..") stays one plain file name of fixed length.
  std::string file_name(std::string_view service, std::string_view user) const;
  // The file beside it that holds the names themselves, for a listing.
  std::string name_record(std::string_view service, std::string_view user) const;

 private:
  std::filesystem::path m_directory;
  NameDigest m_digest;
};

}  // namespace korvella::platform
