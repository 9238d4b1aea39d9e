#pragma once

#include <optional>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// A recipient's answers to shares: accepting a grant, declining it and
// blocking its sender, and lifting a block. Each is one request that carries
// no key; ids go into the path as one segment each.
namespace korvella::core::sharing {

inline constexpr std::string_view k_block_sender_note =
    "Declines this incoming share and blocks its sender from sharing with you again.";
inline constexpr std::string_view k_unblock_sender_note = "Lifts this block; that sender can share with you again.";

// Previews: "accept_grant" and "block_grant_sender" {grantId}, "unblock_share_sender" {blockId}, each with
// {note} when one is given.
OpOutcome accept_grant_preview(std::string_view grant_id);
OpOutcome block_grant_sender_preview(std::string_view grant_id, std::optional<std::string_view> note = {});
OpOutcome unblock_share_sender_preview(std::string_view block_id, std::optional<std::string_view> note = {});

// Applied: {accepted, id, resourceId, resourceKind, status} of the answered grant.
[[nodiscard]] Result<OpOutcome> accept_grant(session::Session& session, std::string_view grant_id);
// Applied: {blocked, grantId}.
[[nodiscard]] Result<OpOutcome> block_grant_sender(session::Session& session, std::string_view grant_id);
// Applied: {id, unblocked}.
[[nodiscard]] Result<OpOutcome> unblock_share_sender(session::Session& session, std::string_view block_id);

}  // namespace korvella::core::sharing
