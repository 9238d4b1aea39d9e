#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// An agent's secret keys and API token exist only on the device that created
// them, each under the user "{email}#{agent id}".
inline constexpr std::string_view k_agent_key_service = "korvella-cli-agent";
inline constexpr std::string_view k_agent_token_service = "korvella-cli-agent-token";

// Nothing when missing or unreadable.
std::optional<SecretString> load_agent_key(platform::CredentialStore& store, std::string_view email,
                                           std::string_view agent_id);
std::optional<SecretString> load_agent_token(platform::CredentialStore& store, std::string_view email,
                                             std::string_view agent_id);

[[nodiscard]] Result<void> store_agent_key(platform::CredentialStore& store, std::string_view email,
                                           std::string_view agent_id, std::string_view bundle);
[[nodiscard]] Result<void> store_agent_token(platform::CredentialStore& store, std::string_view email,
                                             std::string_view agent_id, std::string_view token);

// Nothing there is success.
[[nodiscard]] Result<void> delete_agent_key(platform::CredentialStore& store, std::string_view email,
                                            std::string_view agent_id);
[[nodiscard]] Result<void> delete_agent_token(platform::CredentialStore& store, std::string_view email,
                                              std::string_view agent_id);

}  // namespace korvella::session
