#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// Only an admin of an organization removes its members. An owner of one of
// its projects who is no admin (made the project while one, then demoted) is
// answered 403 by the removal; the way out is the promotion an admin gives.
namespace korvella::core::organizations {

// The error of a removal's DELETE: a 403 becomes a refusal that keeps the
// service's answer and names the promotion an admin runs first (by this
// account's user id, where its published key names it), then the same
// command; any other error is returned as it is.
CliError removal_refused(session::Session& session, std::string_view org_id, std::string_view user_id,
                         CliError cause);

}  // namespace korvella::core::organizations
