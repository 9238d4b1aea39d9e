#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "session/account_context.hpp"
#include "session/account_resolution.hpp"

namespace korvella::platform {
class CredentialStore;
class Terminal;
}  // namespace korvella::platform

// The operations behind `auth`: signing an account in on this machine, choosing
// the current one, signing out and checking the cached session. They print
// nothing; the command line shows what they return.
namespace korvella::session {

struct Session;

// A finished login. The password is stored; caching the tokens, saving the
// profile and publishing the account's sharing key are not needed for the
// login itself, so their failures are reported here instead of failing it.
struct LoginOutcome {
  AccountContext context;
  std::optional<CliError> token_cache_failure;
  std::optional<CliError> profile_failure;
  std::optional<std::string> sharing_key_line;  // what `after_login` said
};

// What runs on the new session before anything is stored (publishing the
// account's sharing key): the line it has to say, if any, or the error that
// ends the login with nothing stored.
using AfterLogin = std::function<Result<std::optional<std::string>>(Session&)>;

// Resolves the account (asking for the email on a terminal when no source names
// one), reads the password, logs in with the browser human check available,
// runs `after_login` (when given), and stores the password, the tokens and the
// profile, unless `after_login` failed.
[[nodiscard]] Result<LoginOutcome> log_in(const AccountFlags& flags, platform::CredentialStore& store,
                                          platform::Terminal& terminal, const AfterLogin& after_login);

struct SwitchedAccount {
  std::string email;  // trimmed
  std::string api_url;
  bool session_cached = false;
};

// Makes an account that logged in on this machine the current one; its
// password stays where it is and is not needed.
[[nodiscard]] Result<SwitchedAccount> switch_account(const AccountFlags& flags, std::string_view email,
                                                     platform::CredentialStore& store);

enum class Purge { no, yes };

struct LoggedOut {
  std::string email;
  // Purged: the email the saved profile names, when that is another account's
  // and the profile stayed.
  std::optional<std::string> kept_profile;
};

// Clears the current account's cached tokens; with Purge::yes also its stored
// password and the saved profile, unless the profile names another account
// (`--email` chose this one): the current account stays current.
[[nodiscard]] Result<LoggedOut> log_out(const AccountFlags& flags, Purge purge,
                                        platform::CredentialStore& store);

enum class CachedSessionState {
  not_logged_in,  // no cached tokens
  valid,          // the service took the cached access token
  refreshed,      // it refused it, and the refresh token gave new ones, now cached
  expired,        // neither token works any more
};

// Whether the account's cached tokens still open the service. The access token
// is tried against the key material; a refusal (401 or Unauthorized) renews the
// tokens once. Any other failure of the first request is the error.
[[nodiscard]] Result<CachedSessionState> check_cached_session(const AccountContext& context,
                                                              platform::CredentialStore& store);

}  // namespace korvella::session
