#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/sharing/keyrings.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/projects.hpp"
#include "records/resource_keys.hpp"
#include "records/resource_kind.hpp"
#include "records/task.hpp"
#include "session/session.hpp"

// A first share that finds the owner's door already serving a key. An owner's
// copy names no resource, so this machine cannot tell the key another of its
// owner's machines made at a first share that stopped after its key request
// landed from the key of another of the owner's resources served in its place.
// Where this machine noted no key of the resource and its content is still
// under the account's data key (no served key opens it), nothing is sealed
// under a served key: the resource moves on to a key of its own at the next
// epoch, made here and sent by an advance that names no member, and the share
// seals its content and the grant at that epoch alone. A served key that the
// content already opens under is the other machine's finished move, and the
// share goes on under it as every later share does.
namespace korvella::core::sharing {

// The key made here for the epoch after the newest one served, and the advance
// that gives it to the owner alone.
struct KeyOfItsOwn {
  KeyAtEpoch key;
  endpoints::AdvanceEpochRequest advance;
};

// The owner's copies of one resource as the service lists them.
using OwnerCopies = std::vector<records::ResourceKeyEpoch>;

// The key a first share of the task makes in place of the served ones; none
// when the share goes on as any share does: this machine noted a key of the
// task (a key of its own first share, or any other), the owner's door serves
// none, or the task's content opens under a served key (or not under the data
// key). The owner's copies are asked for unless `read` holds them (a project
// share's batched read). The served keys are held to the trust checks (a key
// noted for another resource is refused by name) and noted nowhere. A read
// that fails is returned.
[[nodiscard]] Result<std::optional<KeyOfItsOwn>> key_of_its_own(session::Session& session,
                                                                const records::Task& task,
                                                                const OwnerCopies* read = nullptr);

// The same for a personal project, whose content is its name.
[[nodiscard]] Result<std::optional<KeyOfItsOwn>> key_of_its_own(session::Session& session,
                                                                const records::Project& project);

// Sends the advance, after making sure the key ledger can be written, and
// notes the key as made once the service took it. Callers send it before the
// share's other writes. An advance the service refuses means another device
// began the first share and did not finish it: refused, naming that device as
// the way on. One whose answer never came may have been made: the share
// stops, and run again it advances once more, past whatever key it left.
[[nodiscard]] Result<void> send_key_of_its_own(session::Session& session, records::ResourceKind kind,
                                               std::string_view resource_id, const KeyOfItsOwn& made);

}  // namespace korvella::core::sharing
