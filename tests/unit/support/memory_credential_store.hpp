#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/credential_store.hpp"

namespace korvella::testing {

// A credential store in memory, for unit tests of code that keeps entries. It can
// be told to fail, like a locked keyring or a store that went away.
class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  platform::StoreResult<std::optional<SecretString>> read(std::string_view service,
                                                          std::string_view user) override;
  platform::StoreResult<void> write(std::string_view service, std::string_view user,
                                    std::string_view secret) override;
  platform::StoreResult<void> erase(std::string_view service, std::string_view user) override;
  platform::StoreResult<std::vector<std::string>> users(std::string_view service) override;
  std::string name() const override { return "memory store"; }

  // Every following call fails with this error until clear_failure().
  void fail_with(platform::StoreError error) { m_failure = std::move(error); }
  void clear_failure() { m_failure.reset(); }

  // The entries as stored, for assertions.
  const std::map<std::pair<std::string, std::string>, std::string>& entries() const { return m_entries; }

 private:
  std::map<std::pair<std::string, std::string>, std::string> m_entries;
  std::optional<platform::StoreError> m_failure;
};

}  // namespace korvella::testing
