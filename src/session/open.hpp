#pragma once

#include <string_view>
#include <utility>

#include "base/cli_error.hpp"
#include "session/account_context.hpp"
#include "session/account_resolution.hpp"
#include "session/session.hpp"
#include "session/token_cache.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::session {

struct OpenedSession {
  AccountContext context;
  Session session;
};

// The session a command works in. An agent (named by flag or environment)
// opens its own session. Otherwise the account password is needed even with
// cached tokens, since it alone unlocks the data key: the cached tokens are
// tried first (one renewal when the access token has run out), and when that
// fails for any reason but a refusal of this client version, a password login
// follows. After either, the session's tokens are cached for the next command.
[[nodiscard]] Result<OpenedSession> open(const AccountFlags& flags, platform::CredentialStore& store);

}  // namespace korvella::session
