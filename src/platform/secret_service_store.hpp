#pragma once

#include <memory>

#include "platform/credential_store.hpp"
#include "platform/environment.hpp"

namespace korvella::platform {

// Entries as items of the Secret Service (GNOME Keyring, KWallet) on the session
// bus, with the attributes "service" and "user", in the default collection.
class SecretServiceStore final : public CredentialStore {
 public:
  // Connects to the Secret Service; unavailable when there is no session bus or
  // nothing answers on it. Never starts a bus of its own.
  static StoreResult<std::unique_ptr<SecretServiceStore>> connect(const EnvLookup& env);
  ~SecretServiceStore() override;

  StoreResult<std::optional<SecretString>> read(std::string_view service, std::string_view user) override;
  StoreResult<void> write(std::string_view service, std::string_view user, std::string_view secret) override;
  StoreResult<void> erase(std::string_view service, std::string_view user) override;
  StoreResult<std::vector<std::string>> users(std::string_view service) override;
  std::string name() const override { return "Secret Service"; }

 private:
  struct Connection;
  explicit SecretServiceStore(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> m_connection;
};

}  // namespace korvella::platform
