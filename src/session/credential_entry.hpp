#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// What an entry operation met besides success: the entry was not there (reads
// only: deleting a missing entry succeeds), or the store failed (unreachable,
// locked, refused) with its own text.
struct EntryFailure {
  bool not_found = false;
  std::string text;
};

// One credential-store entry, addressed by service and user. Every value the
// programs keep between runs sits in one: the password, the token cache, the
// profile, the agent keys and tokens, the version-check time.
class CredentialEntry {
 public:
  CredentialEntry(platform::CredentialStore& store, std::string_view service, std::string_view user)
      : m_store(&store), m_service(service), m_user(user) {}

  [[nodiscard]] std::expected<SecretString, EntryFailure> read() const;
  [[nodiscard]] std::expected<void, EntryFailure> write(std::string_view text) const;
  [[nodiscard]] std::expected<void, EntryFailure> remove() const;

 private:
  platform::CredentialStore* m_store;
  std::string m_service;
  std::string m_user;
};

// What a message that found nothing adds when the store failed on the read:
// "; the credential store ({store}) could not be read: {error}". Nothing for
// an entry that is only not there.
std::string unreadable_store_note(const platform::CredentialStore& store, const EntryFailure& failure);

}  // namespace korvella::session
