#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "core/op_outcome.hpp"
#include "core/sharing/grant_recipient.hpp"
#include "core/sharing/keyrings.hpp"
#include "core/sharing/share_role.hpp"
#include "core/sharing/shareable_task.hpp"
#include "core/sharing/task_subtree.hpp"
#include "endpoints/sharing_bodies.hpp"
#include "records/sealed_grant.hpp"
#include "session/session.hpp"

// Sharing one task, with its subtree, with a person or one of this account's
// agents: the task gets a key of its own on its first share, every row moves
// under it, and the key and an owner-signed role are sealed to the grantee.
namespace korvella::core::sharing {

// A failure after a share's first write: what was written stays (a stored
// key, rows and comments under it), and the same share run again finds it and
// finishes the rest. The text says so, with the cause.
CliError half_shared(std::string_view kind_word, std::string_view id, const CliError& cause);

// The grantee's live (accepted or pending) outgoing grant of the resource, if
// the listing holds one: a share run again after its grant was made finishes
// the other steps and keeps that grant instead of asking for a second one.
const records::ShareGrant* find_live_grant(std::span<const records::ShareGrant> grants,
                                           std::string_view resource_id, std::string_view kind_word,
                                           const GrantRecipient& recipient);

// Refused when that grant holds another role than the one asked for: the
// share does not change a role silently.
[[nodiscard]] Result<void> refuse_other_role(const records::ShareGrant& grant, std::string_view kind_word,
                                             ShareRole role);

// One sealed copy per held epoch, in ascending order; none for an empty ring.
[[nodiscard]] Result<std::optional<std::vector<endpoints::GrantEpochKey>>> seal_epoch_keys(
    const ResourceKeyring& ring, ByteView member_public_key, const std::optional<std::string>& member_public_key_id);

// The body of a new grant: the sealed key and role, who receives them, the
// role's rights, and the sealed copies of every held epoch.
[[nodiscard]] endpoints::CreateGrantRequest grant_request(const GrantRecipient& recipient,
                                                          records::SealedGrantTexts sealed,
                                                          std::string_view role_signer_public_key_id,
                                                          std::uint8_t epoch, ShareRole role,
                                                          std::optional<std::string> sealed_label,
                                                          std::optional<std::vector<endpoints::GrantEpochKey>> epoch_keys);

// The applied result of a grant: the grant view with the fingerprint of the
// key everything was sealed to, so the owner can compare it with what the
// grantee's device shows, and whether this machine saw that key for the first
// time (`recipientFirstSeen`).
nlohmann::json grant_result(const records::ShareGrant& grant, ShareRole role, std::uint8_t epoch,
                            const GrantRecipient& recipient, std::optional<std::uint64_t> task_wraps);

// Recovers or mints the task key, moves every row, comment and attachment
// under it, seals it (every held epoch) and the signed role to the recipient,
// and creates the grant (or keeps the grantee's grant from an earlier run).
// Every row is opened and sealed again before the first write, so a row that
// cannot be read is refused before anything is written; a failure after the
// first write says that the task is half shared.
[[nodiscard]] Result<OpOutcome> create_task_grant(session::Session& session, const records::Task& task,
                                                  std::span<const SubtreeRow> rows, const GrantRecipient& recipient,
                                                  ShareRole role);

// The preview of a share: {<id_key>: id, "memberEmail" or "memberAgentId":
// the grantee as given, note, role}.
nlohmann::json share_preview(std::string_view id_key, std::string_view id, ShareRole role, std::string_view note,
                             ShareTarget::Kind kind, std::string_view grantee);

// The email is trimmed (Config when blank), the task checked (recurring
// content refused), the recipient resolved, then `create_task_grant`.
[[nodiscard]] Result<OpOutcome> share_task(session::Session& session, std::string_view task_id,
                                           const ShareTarget& target, ShareRole role);

}  // namespace korvella::core::sharing
