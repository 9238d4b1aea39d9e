#include "cli/session_access.hpp"

#include "platform/credential_store.hpp"

namespace korvella::cli {

session::AccountFlags account_flags(const GlobalArgs& globals) {
  return session::AccountFlags{globals.api_url, globals.email, globals.agent};
}

platform::CredentialStore& credential_store() { return platform::process_credential_store(); }

Result<session::OpenedSession> open_session(const GlobalArgs& globals) {
  return session::open(account_flags(globals), credential_store());
}

}  // namespace korvella::cli
