#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "crypto/resource_keyring.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "session/session.hpp"

// The organization's door to a project key that a revocation advances. An
// organization project's advance is taken with the door to the new epoch
// staged and named in it, and with the organization's label projections
// carried to the new epoch, as a re-key sends them: without them the service
// refuses the advance (or, taking it, leaves the admins who read through the
// door without the new epoch and the project without its labels), and the
// revocation can never finish.
namespace korvella::core::sharing {

// The door to stage before the advance: the new key sealed to the
// organization's current key.
struct StagedOrgDoor {
  std::string project_id;
  std::string sealed_rk;
};

// For a project of an organization whose key this account holds: fills
// `body`'s `orgSealedRk` and `labelProjections` for the advance from the
// ring's newest epoch to `new_key` at `new_epoch`, and answers the door to
// stage. None for a task, for a project no organization door leads to, and
// where this account holds no key of the project's organization (the advance
// then goes as before). Reads only; a read that fails is the error.
[[nodiscard]] Result<std::optional<StagedOrgDoor>> plan_org_project_door(
    session::Session& session, const crypto::ResourceKeyring& ring, std::string_view resource_kind,
    std::string_view resource_id, ByteView new_key, std::uint8_t new_epoch,
    endpoints::AdvanceEpochRequest& body);

// Stages it: the write that comes right before the advance.
[[nodiscard]] Result<void> stage_org_project_door(session::Session& session, const StagedOrgDoor& door,
                                                  std::uint8_t new_epoch);

}  // namespace korvella::core::sharing
