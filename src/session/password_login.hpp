#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "session/account_context.hpp"
#include "session/browser_check.hpp"
#include "session/session.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// Logs in with the account password: version gate, prelogin, the auth secret
// derived from the password (the password itself never leaves the machine),
// login, key material, and the data key unwrapped with the password.
//
// A service that demands the human check is answered by `runner` when one is
// given (only `auth login` gives one), else the login ends with a Config error
// that points to `auth login`. Neither reads nor writes the token cache.
[[nodiscard]] Result<Session> login_with_password(const AccountContext& context, std::string_view password,
                                                  const ChallengeRunner& runner,
                                                  platform::CredentialStore& store);

// The session of a password-based opening once the tokens and the key material
// are in hand: the data key is unwrapped with the password. Whatever stops the
// unwrap (a password the service took but that does not open the key, damaged
// or unsupported key material) means no unlock: `CliError::Unauthorized`.
[[nodiscard]] Result<Session> unlock_with_password(api::ApiClient client, std::string email,
                                                   records::TokenResponse tokens,
                                                   records::KeyMaterial key_material,
                                                   std::string_view password);

}  // namespace korvella::session
