#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/key_recipients.hpp"
#include "core/sharing/project_door.hpp"
#include "core/trust/pending_advances.hpp"
#include "records/sharing.hpp"
#include "session/session.hpp"

// Ending a share. An owner who removes a member from a task or project also
// advances the resource's key to the next epoch, sealed to every member who
// stays and never to the one who left, so content written afterwards is out
// of the ex-member's reach.
namespace korvella::core::sharing {

using trust::ExcludedMember;

// The grants that keep access to a resource: outgoing, of this resource and
// kind, accepted or pending, not the excluded member's. Each must be a person
// with an email, since the new key is sealed to that person's published key;
// anything else is refused rather than locking a member out of new content.
[[nodiscard]] Result<std::vector<const records::ShareGrant*>> check_live_roster(
    std::span<const records::ShareGrant> grants, std::string_view resource_id, std::string_view resource_kind,
    const std::optional<ExcludedMember>& excluded);

// The JSON key that says plainly whether the resource key was advanced.
inline constexpr std::string_view k_key_advanced = "keyAdvanced";

// What a revocation asks before it deletes the grant: whether the key
// advances, and if so to which epoch and to whom. For a task its project's
// members reach through the project's key, also whether the new key goes
// through that door too, or the members lose the task.
struct RevocationQuestion {
  bool advances = false;
  std::string resource_kind;
  std::string resource_id;
  std::uint8_t new_epoch = 0;
  std::vector<KeyRecipient> recipients;
  std::optional<ProjectDoorFate> project_door;
};
// True: go on. Without one, the revocation goes on unasked.
using ConfirmRevocation = std::function<Result<bool>(const RevocationQuestion&)>;

// Revokes the grant. For an owner's task or project grant every check that
// could refuse the key advance (recurring content, the key ring, the epoch at
// its maximum, the remaining roster and each member's published key, held
// against this machine's pins) runs, and the new key is sealed, before the
// grant is deleted: a refusal leaves the grant in place. `confirm` is then
// asked, naming everyone who will receive the new key; none: declined, nothing
// changed. The advance is noted in the configuration folder before the delete
// and the note removed once it is made, so that a run stopped in between is
// finished by revoking the same grant again (which then finds the note instead
// of the grant) or by the next share of the resource. The result names the
// recipients (`recipientKeyFingerprints`) and those first seen
// (`firstSeenRecipients`). An organization project's advance takes the
// organization's door and label projections along where this account holds
// the organization's key (org_project_door.hpp).
//
// A task whose key its project's members reach through the project's key
// keeps that door: once the key advances, the new key is wrapped under the
// project's newest key, in the same run and before success is reported, and
// the result says so (`projectDoor`, the project by its name and id). Where
// this account cannot wrap under the project's key (the project is
// another's), the question and the result say that the project's members
// lose the task. A run stopped before the wrap keeps its note until it is
// stored. Which project holds the door is found as project_door.hpp says:
// answers that disagree on it or hide it stop the revocation before the
// delete, and a door an earlier revocation lost is given back only when
// `confirm` is asked and says so (without it, refused, naming the way back).
[[nodiscard]] Result<std::optional<OpOutcome>> revoke_grant(session::Session& session,
                                                            std::string_view grant_id,
                                                            const ConfirmRevocation& confirm = {});

// What `revoke_grant` would ask, from the same reads and with nothing
// written: whether the key advances, to which epoch, and the recipients of
// the next key with their fingerprints and first-seen marks. Where a stopped
// revocation still owes an advance of the resource, that advance makes the
// next key and is the one described. Fails as the revocation would before its
// first write (an unknown grant: "no grant {} you can see").
[[nodiscard]] Result<RevocationQuestion> preview_revocation(session::Session& session,
                                                            std::string_view grant_id);

// The preview of a revocation: {grantId, note, keyAdvances, resourceId,
// resourceKind} and, when the key advances, keyEpoch and the recipients as the
// applied result names them (`recipientKeyFingerprints`,
// `firstSeenRecipients`).
nlohmann::json revocation_preview(std::string_view grant_id, std::string_view note,
                                  const RevocationQuestion& question);

// Before a share of a resource: completes the key advance a stopped revocation
// of it still owes, so the new grant is sealed at the epoch the ex-member never
// held, and the wrap of the new key under its project's key that it owes.
// Nothing to do without a note (or while the noted grant still exists).
[[nodiscard]] Result<void> finish_pending_advance(session::Session& session, std::string_view resource_id);

}  // namespace korvella::core::sharing
