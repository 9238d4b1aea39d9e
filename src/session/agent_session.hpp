#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "session/account_context.hpp"
#include "session/session.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

// Opens a session as one of the account's agents, without the account
// password: the agent's token and key bundle come from this device's
// credential store, and the account's data key arrives sealed to the agent's
// X25519 key (or not at all, for an agent with no key sealed to it).
[[nodiscard]] Result<Session> open_agent(const AccountContext& context, std::string_view agent_id,
                                         platform::CredentialStore& store);

}  // namespace korvella::session
