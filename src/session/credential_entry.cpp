#include "session/credential_entry.hpp"

#include "platform/credential_store.hpp"

namespace korvella::session {
namespace {

EntryFailure failure_of(const platform::StoreError& error) {
  return EntryFailure{error.kind == platform::StoreFailure::not_found, error.text};
}

}  // namespace

std::expected<CredentialEntry, std::string> CredentialEntry::open(platform::CredentialStore& store,
                                                                  std::string_view service, std::string_view user) {
  return CredentialEntry(store, std::string(service), std::string(user));
}

std::expected<crypto::SecretString, EntryFailure> CredentialEntry::read() const {
  auto text = m_store->read(m_service, m_user);
  if (!text) return std::unexpected(failure_of(text.error()));
  return std::move(*text);
}

std::expected<void, EntryFailure> CredentialEntry::write(std::string_view text) const {
  auto written = m_store->write(m_service, m_user, text);
  if (!written) return std::unexpected(failure_of(written.error()));
  return {};
}

std::expected<void, EntryFailure> CredentialEntry::remove() const {
  auto removed = m_store->remove(m_service, m_user);
  if (!removed) return std::unexpected(failure_of(removed.error()));
  return {};
}

}  // namespace korvella::session
