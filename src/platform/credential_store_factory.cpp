/*
 * Picks the credential store from one environment variable and returns it behind the
 * CredentialStore interface. A choice that is set is judged before any connection is tried.
 * Neither store falls back to the other: an unreachable Secret Service is an error, not a silent
 * move to plaintext files. The same lookup serves the choice, the configuration directory and the
 * connection, so a caller's own table steers all three.
 */
#include "platform/credential_store_factory.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/config_dir.hpp"
#include "platform/file_credential_store.hpp"
#include "platform/secret_service_store.hpp"

namespace korvella::platform {

Result<std::unique_ptr<CredentialStore>> open_credential_store(const EnvLookup& env) {
  const std::optional<std::string> choice = env(k_credential_store_variable);
  // A blank value counts as unset, but otherwise the match is exact: "File" is refused.
  if (choice && !is_blank(*choice)) {
    if (*choice != "file") {
      return std::unexpected(CliError::config(fmt::format(
          "unknown credential store '{}' in {}: set it to 'file' or leave it unset for the Secret Service",
          *choice, k_credential_store_variable)));
    }
    auto dir = config_dir(env);
    if (!dir) {
      return std::unexpected(CliError::config(
          "the file credential store needs a configuration directory: set KORVELLA_CONFIG_DIR (or HOME)"));
    }
    // With KORVELLA_CONFIG_DIR=/srv/k the store is given /srv/k/credentials.
    return std::unique_ptr<CredentialStore>(std::make_unique<FileCredentialStore>(*dir / "credentials"));
  }
  auto store = SecretServiceStore::connect(env);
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
  return open_credential_store(process_env());
}

}  // namespace korvella::platform
