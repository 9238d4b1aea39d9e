#pragma once

#include <string>

#include "platform/credential_store.hpp"

namespace korvella::platform {

// Stands in for a store that could not be reached: every call fails with the
// reason, so reads count as absent and writes report it, entry by entry, as
// they would against a store that stopped answering. `name` is the store that
// was asked for.
class UnreachableStore final : public CredentialStore {
 public:
  UnreachableStore(std::string name, std::string reason)
      : m_name(std::move(name)), m_error{StoreError::Kind::unavailable, std::move(reason)} {}

  StoreResult<std::optional<SecretString>> read(std::string_view, std::string_view) override {
    return std::unexpected(m_error);
  }
  StoreResult<void> write(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(m_error);
  }
  StoreResult<void> erase(std::string_view, std::string_view) override { return std::unexpected(m_error); }
  StoreResult<std::vector<std::string>> users(std::string_view) override { return std::unexpected(m_error); }
  std::string name() const override { return m_name; }

 private:
  std::string m_name;
  StoreError m_error;
};

}  // namespace korvella::platform
