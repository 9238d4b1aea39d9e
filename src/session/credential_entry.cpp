/*
 * Forwards each operation on an entry to its credential store under the fixed service and user,
 * and turns the store's errors into one failure type. That type keeps a missing entry apart from a
 * failing store, which the note for messages depends on.
 */
#include "session/credential_entry.hpp"

#include <fmt/format.h>

#include "platform/credential_store.hpp"

namespace korvella::session {
namespace {

constexpr std::string_view k_not_found = "No matching entry found in secure storage";

EntryFailure failure_of(const platform::StoreError& error) { return EntryFailure{false, error.message}; }

}  // namespace

std::string unreadable_store_note(const platform::CredentialStore& store, const EntryFailure& failure) {
  // Empty, so that a caller can append the note without a test of its own.
  if (failure.not_found) return {};
  return fmt::format("; the credential store ({}) could not be read: {}", store.name(), failure.text);
}

std::expected<SecretString, EntryFailure> CredentialEntry::read() const {
  auto text = m_store->read(m_service, m_user);
  if (!text) return std::unexpected(failure_of(text.error()));
  // The outer level of the result is the store's success, the inner one the entry's presence; only
  // this case sets `not_found`.
  if (!*text) return std::unexpected(EntryFailure{true, std::string(k_not_found)});
  return std::move(**text);
}

std::expected<void, EntryFailure> CredentialEntry::write(std::string_view text) const {
  auto written = m_store->write(m_service, m_user, text);
  if (!written) return std::unexpected(failure_of(written.error()));
  return {};
}

std::expected<void, EntryFailure> CredentialEntry::remove() const {
  // The store treats a missing entry as deleted; so do all callers here.
  auto removed = m_store->erase(m_service, m_user);
  if (!removed) return std::unexpected(failure_of(removed.error()));
  return {};
}

}  // namespace korvella::session
