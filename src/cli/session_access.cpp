/*
 * Turns the global flags into an account choice and opens a session with it, either complete or
 * with its data key still pending. Both ways go through the same credential store.
 */
#include "cli/session_access.hpp"

#include <memory>

#include "session/credential_store_factory.hpp"

namespace korvella::cli {

session::AccountFlags account_flags(const GlobalArgs& globals) {
  return session::AccountFlags{globals.api_url, globals.email, globals.agent};
}

platform::CredentialStore& credential_store() {
  // Built on the first call and kept until the process exits.
  static const std::unique_ptr<platform::CredentialStore> store =
      session::open_credential_store_or_unreachable();
  return *store;
}

Result<session::OpenedSession> open_session(const GlobalArgs& globals) {
  return session::open(account_flags(globals), credential_store());
}

Result<session::PendingSession> open_session_pending(const GlobalArgs& globals) {
  return session::open_pending(account_flags(globals), credential_store());
}

}  // namespace korvella::cli
