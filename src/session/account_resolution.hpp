#pragma once

#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "session/account_context.hpp"
#include "session/profile.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// The global flags that choose the account and the agent, as typed.
struct AccountFlags {
  std::optional<std::string> api_url;
  std::optional<std::string> email;
  std::optional<std::string> agent;
};

// Each resolver takes the first present source: a value counts only when it
// holds a character other than white space, and is then used unchanged.

// --api-url, KORVELLA_API_URL, the profile's, the built-in address.
std::string resolve_api_url(const AccountFlags& flags, const std::optional<Profile>& profile);
// --email, KORVELLA_EMAIL, the profile's.
std::optional<std::string> resolve_account_email(const AccountFlags& flags,
                                                 const std::optional<Profile>& profile);
// Both with the saved profile (an unreachable store only removes the profile
// as a source); Config when no email is found, naming the store's failure
// when the profile could not be read.
[[nodiscard]] Result<AccountContext> resolve_account_context(const AccountFlags& flags,
                                                             platform::CredentialStore& store);
// --agent, KORVELLA_AGENT_PROFILE; the profile plays no part.
std::optional<std::string> resolve_agent_profile(const AccountFlags& flags);

}  // namespace korvella::session
