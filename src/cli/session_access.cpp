#include "cli/session_access.hpp"

#include <memory>

#include "platform/credential_store.hpp"
#include "platform/credential_store_factory.hpp"

namespace korvella::cli {
namespace {

// Stands in for a store that could not be reached: every call fails with the
// reason, so reads count as absent and writes report it, entry by entry, as
// they would against a store that stopped answering.
class UnreachableStore final : public platform::CredentialStore {
 public:
  explicit UnreachableStore(std::string reason)
      : m_error{platform::StoreError::Kind::unavailable, std::move(reason)} {}

  platform::StoreResult<std::optional<SecretString>> read(std::string_view, std::string_view) override {
    return std::unexpected(m_error);
  }
  platform::StoreResult<void> write(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(m_error);
  }
  platform::StoreResult<void> erase(std::string_view, std::string_view) override {
    return std::unexpected(m_error);
  }

 private:
  platform::StoreError m_error;
};

std::unique_ptr<platform::CredentialStore> open_store() {
  auto store = platform::open_credential_store();
  if (store) return std::move(*store);
  return std::make_unique<UnreachableStore>(store.error().message());
}

}  // namespace

session::AccountFlags account_flags(const GlobalArgs& globals) {
  return session::AccountFlags{globals.api_url, globals.email, globals.agent};
}

platform::CredentialStore& credential_store() {
  static const std::unique_ptr<platform::CredentialStore> store = open_store();
  return *store;
}

Result<session::OpenedSession> open_session(const GlobalArgs& globals) {
  return session::open(account_flags(globals), credential_store());
}

}  // namespace korvella::cli
