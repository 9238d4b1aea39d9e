#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// The password entry is shared with the MCP-only program, hence its service name.
inline constexpr std::string_view k_password_service = "korvella-mcp";

[[nodiscard]] Result<void> store_account_password(platform::CredentialStore& store, std::string_view email,
                                                  std::string_view password);

// The password to use: the caller's when given and not empty, else
// KORVELLA_PASSWORD when set and not empty, else the stored one when not empty.
// The Config error for none names the store's failure when the entry could
// not be read.
[[nodiscard]] Result<SecretString> resolve_account_password(platform::CredentialStore& store,
                                                            std::string_view email,
                                                            std::optional<SecretString> given);

}  // namespace korvella::session
