#pragma once

#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "session/session.hpp"

namespace korvella::session {

// Right after a password login: publishes the account's sharing key when the
// service holds none, so that others can share with an account that has only
// ever logged in here (endpoints::publish_missing_sharing_key). Its failure
// does not fail the login; it is answered for the caller to report.
[[nodiscard]] std::optional<CliError> publish_sharing_key_after_login(Session& session);

// "korvella: could not publish this account's sharing key ({cause}); others
// cannot share with it until a later login or share publishes it".
std::string sharing_key_failure_line(const CliError& cause);

}  // namespace korvella::session
