#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// Removes what this machine keeps for an account that no longer exists on the
// service: the token cache, the stored password and each listed agent's key
// and token, under every spelling of the email (account_spellings.hpp), and
// the saved profile when it names this account. Every entry is tried; the
// failures are returned, one per entry that could not be removed (and one
// when the store could not list the other spellings).
std::vector<CliError> forget_account_locally(platform::CredentialStore& store, std::string_view email,
                                             std::span<const std::string> agent_ids);

}  // namespace korvella::session
