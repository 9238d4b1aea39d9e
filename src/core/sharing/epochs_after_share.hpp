#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "base/cli_error.hpp"
#include "session/session.hpp"

// A share seals the resource's keys up to the newest epoch it read. Another
// command of the owner's (a rotation or a removal on another machine) may
// advance the resource meanwhile, sealing its new epoch to the people it
// asked about before this grant existed. That command names such a grant once
// it reads the grants again, unless it missed it; the share, which cannot
// know what the other command sealed, reads the owner's epochs once more
// after making its grant and says what may be missing, so that it does not go
// unnoticed either way.
namespace korvella::core::sharing {

// `shared` is the share's result (its grant view: "resourceKind",
// "resourceId", "keyEpoch", "id", "role", "memberEmail" or "memberAgentId").
// None when no epoch newer than "keyEpoch" is listed; else Refused saying,
// conditionally, which epoch was made while the share ran and what gives the
// member every epoch. A listing that fails is Refused too: whether an epoch
// was made meanwhile is then not known.
std::optional<CliError> epoch_made_while_sharing(session::Session& session, const nlohmann::json& shared);

}  // namespace korvella::core::sharing
