#include "session/credential_store_factory.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "crypto/blake2b.hpp"
#include "platform/config_dir.hpp"
#include "platform/file_credential_store.hpp"
#include "platform/secret_service_store.hpp"
#include "platform/unreachable_store.hpp"

namespace korvella::session {

using platform::CredentialStore;

namespace {

// The store KORVELLA_CREDENTIAL_STORE asks for, named as the stores name themselves.
std::string requested_store_name(const platform::EnvLookup& env) {
  // Follows the same cases as open_credential_store(), so a change to the accepted values belongs
  // in both. An unknown value such as "vault" is shown as "KORVELLA_CREDENTIAL_STORE=vault".
  const std::optional<std::string> choice = env(k_credential_store_variable);
  if (!choice || is_blank(*choice)) return "Secret Service";
  if (*choice == "file") return "file store";
  return fmt::format("{}={}", k_credential_store_variable, *choice);
}

}  // namespace

Result<std::unique_ptr<CredentialStore>> open_credential_store(const platform::EnvLookup& env) {
  const std::optional<std::string> choice = env(k_credential_store_variable);
  if (choice && !is_blank(*choice)) {
    // The comparison is exact: "File" or "file " is refused as unknown rather than quietly leading
    // to the Secret Service.
    if (*choice != "file") {
      return std::unexpected(CliError::config(fmt::format(
          "unknown credential store '{}' in {}: set it to 'file' or leave it unset for the Secret Service",
          *choice, k_credential_store_variable)));
    }
    auto dir = platform::config_dir(env);
    if (!dir) {
      return std::unexpected(CliError::config(
          "the file credential store needs a configuration directory: set KORVELLA_CONFIG_DIR (or HOME)"));
    }
    return std::unique_ptr<CredentialStore>(
        std::make_unique<platform::FileCredentialStore>(*dir / "credentials", &crypto::blake2b_128_hex));
  }
  // Reached only when the variable is unset or blank. A failed connection is an error and does not
  // switch to files, since that store has to be chosen explicitly.
  auto store = platform::SecretServiceStore::connect(env);
  if (!store) {
    return std::unexpected(
        CliError::config(fmt::format("no credential store: the Secret Service is not reachable ({}); start "
                                     "one (for example gnome-keyring-daemon "
                                     "in your session) or set KORVELLA_CREDENTIAL_STORE=file to keep "
                                     "credentials in owner-only files under the "
                                     "configuration directory",
                                     store.error().message)));
  }
  return std::unique_ptr<CredentialStore>(std::move(*store));
}

Result<std::unique_ptr<CredentialStore>> open_credential_store() {
  return open_credential_store(platform::process_env());
}

// Always gives a store object, so a command can start without a working store. The reason for the
// failure travels inside the object instead of being returned here; callers that must stop at once
// use open_credential_store().
std::unique_ptr<CredentialStore> open_credential_store_or_unreachable(const platform::EnvLookup& env) {
  auto store = open_credential_store(env);
  if (store) return std::move(*store);
  return std::make_unique<platform::UnreachableStore>(requested_store_name(env), store.error().message());
}

std::unique_ptr<CredentialStore> open_credential_store_or_unreachable() {
  return open_credential_store_or_unreachable(platform::process_env());
}

}  // namespace korvella::session
