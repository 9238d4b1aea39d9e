/*
 * Writes and reads the account password through a credential entry keyed by the service name and
 * the email exactly as passed, so a password stored under one spelling is looked up under that
 * same one. The lookup runs through its sources in order, and the store is read only when the
 * argument and the environment gave nothing.
 */
#include "session/account_password.hpp"

#include <fmt/format.h>

#include "session/credential_entry.hpp"
#include "session/environment_password.hpp"

namespace korvella::session {

Result<void> store_account_password(platform::CredentialStore& store, std::string_view email,
                                    std::string_view password) {
  if (auto written = CredentialEntry(store, k_password_service, email).write(password); !written)
    return std::unexpected(CliError::config("keychain write failed: " + written.error().text));
  return {};
}

Result<SecretString> resolve_account_password(platform::CredentialStore& store, std::string_view email,
                                              std::optional<SecretString> given) {
  if (given && !given->empty()) return std::move(*given);
  given.reset();

  if (auto from_env = environment_password()) return std::move(*from_env);
  auto stored = CredentialEntry(store, k_password_service, email).read();
  // An entry that reads back empty ends in the error below without the store note, since the read
  // itself succeeded.
  if (stored && !stored->empty()) return std::move(*stored);
  return std::unexpected(CliError::config(fmt::format(
      "no account password found: pass it explicitly, set KORVELLA_PASSWORD, or store it in the OS keychain "
      "(service '{}', user = account email){}",
      k_password_service, stored ? std::string() : unreadable_store_note(store, stored.error()))));
}

}  // namespace korvella::session
