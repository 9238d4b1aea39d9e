#include "support/memory_credential_store.hpp"

namespace korvella::testing {

platform::StoreResult<std::optional<SecretString>> MemoryCredentialStore::read(std::string_view service,
                                                                               std::string_view user) {
  if (m_failure) return std::unexpected(*m_failure);
  auto it = m_entries.find({std::string(service), std::string(user)});
  if (it == m_entries.end()) return std::optional<SecretString>{};
  return std::optional<SecretString>(SecretString(it->second));
}

platform::StoreResult<void> MemoryCredentialStore::write(std::string_view service, std::string_view user,
                                                         std::string_view secret) {
  if (m_failure) return std::unexpected(*m_failure);
  m_entries[{std::string(service), std::string(user)}] = std::string(secret);
  return {};
}

platform::StoreResult<void> MemoryCredentialStore::erase(std::string_view service, std::string_view user) {
  if (m_failure) return std::unexpected(*m_failure);
  m_entries.erase({std::string(service), std::string(user)});
  return {};
}

platform::StoreResult<std::vector<std::string>> MemoryCredentialStore::users(std::string_view service) {
  if (m_failure) return std::unexpected(*m_failure);
  std::vector<std::string> found;
  for (const auto& [key, text] : m_entries) {
    if (key.first == service) found.push_back(key.second);
  }
  return found;
}

}  // namespace korvella::testing
