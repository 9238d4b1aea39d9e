#pragma once

#include <memory>

#include "base/cli_error.hpp"
#include "platform/credential_store.hpp"
#include "platform/environment.hpp"

namespace korvella::session {

inline constexpr const char* k_credential_store_variable = "KORVELLA_CREDENTIAL_STORE";

// The store a command uses. With KORVELLA_CREDENTIAL_STORE=file: owner-only files
// in the "credentials" folder of the configuration directory. Unset or blank:
// the Secret Service. When that cannot be reached, a Config error says how to get
// a store (start a Secret Service, or choose the file store).
Result<std::unique_ptr<platform::CredentialStore>> open_credential_store(const platform::EnvLookup& env);
Result<std::unique_ptr<platform::CredentialStore>> open_credential_store();

// The configured store, or an UnreachableStore that carries why it is not there
// and names the store that was asked for.
std::unique_ptr<platform::CredentialStore> open_credential_store_or_unreachable(
    const platform::EnvLookup& env);
std::unique_ptr<platform::CredentialStore> open_credential_store_or_unreachable();

}  // namespace korvella::session
