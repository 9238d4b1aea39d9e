#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/organizations/org_rekey_roster.hpp"
#include "session/session.hpp"

// Replacing the organization key: the only way to cut off someone who once
// held it. The new key is sealed to every active admin and to a new recovery
// phrase, the name and labels move to the new content key, every organization
// project is re-keyed, and only when all of them are done is the old key purged.
namespace korvella::core::organizations {

inline constexpr std::string_view k_rotation_preview_note =
    "a new organization recovery phrase will be issued; the current one stops working";
inline constexpr std::string_view k_rotation_finalized_note =
    "the previous organization key is purged; anyone not re-sealed above has lost access";
inline constexpr std::string_view k_rotation_kept_note =
    "some projects could not be re-keyed, so the OLD organization key was KEPT (the org still reads everything, "
    "but a demoted admin keeps access to those projects); fix them and re-run to finish the rotation";
inline constexpr std::string_view k_rotation_finalize_failed_note =
    "every project was re-keyed and the new key is in place, but purging the OLD organization key failed, so it "
    "is still on the service; re-run the rotation to finish";
inline constexpr std::string_view k_member_owned_reason = "this account cannot re-key that project (a member owns it)";

struct KeyRotation {
  // Empty for a dry run; otherwise the new phrase, shown once.
  SecretString recovery_phrase;
  OpOutcome outcome;
  // The finalize request failed after the new key was in place. The phrase
  // and the rows are still returned, since the phrase exists nowhere else.
  std::optional<CliError> finalize_error;
  // Someone sealed a new key who has left the organization since (see
  // rotation_leftovers.hpp), or the members could not be read to tell.
  std::optional<CliError> removed_recipients;
};

// Called once, as soon as the service holds the new key and before any
// project is re-keyed or the old key purged: from then on the new phrase is the
// one that recovers the organization, and a command stopped before its end
// must not take the only copy with it.
using NewKeyAccepted = std::function<void(std::string_view recovery_phrase)>;

// What the rotation asks before anything is made or sent: the organization's
// name (none when it does not open) and everyone the new keys go to.
struct RotationQuestion {
  std::optional<std::string_view> org_name;
  std::span<const sharing::KeyRecipient> recipients;
};
// True: go on.
using ConfirmRotation = std::function<Result<bool>(const RotationQuestion&)>;

// Refusals (no key held, epoch past 255, an active admin without a published
// key or with a key other than the one pinned, a label that does not open)
// come before anything is written. Each project's new key is sealed to every
// live grant of the project. Everyone else the new keys go to (admins by
// account, members by address; this account's own copy is not named) is read
// first and given to `confirm`; none: declined, nothing made or sent. The
// result names them (`recipientKeyFingerprints`, `firstSeenRecipients`,
// `nonMemberRecipients` for grant holders outside the organization, and
// `recipientNames` for the e-mail or display name of those named by account,
// the admins). The
// members are read again before the first project is advanced: whoever was
// removed from the organization since the question is left out of every
// project's new key (`leftOutRecipients`). Each project is advanced for its
// grants as they are then (live_roster_rekey.hpp). After its finalize (or
// its last re-key, where the old key is kept), the rotation reads the members
// a last time: whoever left while it sealed keys to them is named in
// `removedRecipients`, with what finishes their removal.
[[nodiscard]] Result<std::optional<KeyRotation>> rotate_org_key(session::Session& session, ByteView dek,
                                                                std::string_view org_id, bool apply,
                                                                const NewKeyAccepted& on_new_key = {},
                                                                const ConfirmRotation& confirm = {});

}  // namespace korvella::core::organizations
