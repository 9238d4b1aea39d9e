#pragma once

#include "base/cli_error.hpp"
#include "cli/global_args.hpp"
#include "session/account_resolution.hpp"
#include "session/open.hpp"
#include "session/pending_session.hpp"

namespace korvella::platform {
class CredentialStore;
}

namespace korvella::cli {

// The account-choosing flags of the global flags.
session::AccountFlags account_flags(const GlobalArgs& globals);

// The credential store of this process (the Secret Service, or the file store
// when KORVELLA_CREDENTIAL_STORE=file).
platform::CredentialStore& credential_store();

// The session every command that talks to the service opens first.
[[nodiscard]] Result<session::OpenedSession> open_session(const GlobalArgs& globals);

// The same session with its data key still unwrapping, for a read that can
// send its keyless requests first (session::PendingSession).
[[nodiscard]] Result<session::PendingSession> open_session_pending(const GlobalArgs& globals);

}  // namespace korvella::cli
