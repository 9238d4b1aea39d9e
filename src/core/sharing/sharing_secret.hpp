#pragma once

#include <optional>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace korvella::core::sharing {

// The X25519 secret that opens keys sealed to this account: the half of the
// sharing identity unwrapped under the data key (the signing half is wiped at
// once), else an agent's own secret, else nothing. An identity that does not
// unwrap is `Unauthorized`. The caller's copy wipes itself.
[[nodiscard]] Result<std::optional<SecretBytes>> session_sharing_secret(const session::Session& session);

}  // namespace korvella::core::sharing
