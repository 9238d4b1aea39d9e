/*
 * Lists, creates and lifts blocks on senders of shares. The two changing tools follow one order:
 * check the id, return a preview if the call is not confirmed, and only then ask for the session
 * and act. Blocking starts from a grant id, but unblocking needs a block id, which
 * list_share_blocks supplies. The argument structs come from sharing_args.hpp.
 */
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/sharing/share_responses.hpp"
#include "endpoints/request_path.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "mcp/tools/sharing_args.hpp"

// Blocks of unwanted senders. A block is made from an incoming grant and
// known by its own id afterwards; the sender is never named to the account.

namespace korvella::mcp::tools {
namespace {

ToolResult list_share_blocks(McpServer& server) {
  // The return type is spelled out because the body has two kinds of exit: TRY_ASSIGN leaves early
  // with an error, and the last line returns a plain json value. Both have to convert to the same
  // Result.
  return locked_value(server, "list_share_blocks", [](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json blocks, core::sharing::list_block_rows(session));
    // The rows are moved in the next statement, ahead of the count in the same list, so the size
    // has to be read first.
    const std::size_t count = blocks.size();
    return nlohmann::json{{"blocks", std::move(blocks)}, {"count", count}};
  });
}

// The preview is made from the id and a fixed note alone, so a dry run neither waits for the
// session nor finds out whether the grant exists.
ToolResult block_share_sender(McpServer& server, GrantActionArgs args) {
  constexpr std::string_view name = "block_share_sender";
  // Comes before the confirm check, so a preview refuses a bad id as well. A dot segment such as
  // ".." has a special meaning in a request path and could make the request address something
  // other than a grant.
  if (auto checked = endpoints::refuse_dot_segment(args.grant_id); !checked) return tool_failure(name, checked.error());
  if (!confirmed(args.confirm))
    return outcome_tool_result(
        core::sharing::block_grant_sender_preview(args.grant_id, core::sharing::k_block_sender_note));
  return locked_outcome(server, name, [&](session::Session& session) {
    return core::sharing::block_grant_sender(session, args.grant_id);
  });
}

// Mirrors block_share_sender with a block id in place of the grant id. The two kinds of id are
// both plain strings, so the compiler will not notice if they are swapped.
ToolResult unblock_share_sender(McpServer& server, UnblockShareSenderArgs args) {
  constexpr std::string_view name = "unblock_share_sender";
  if (auto checked = endpoints::refuse_dot_segment(args.block_id); !checked) return tool_failure(name, checked.error());
  if (!confirmed(args.confirm))
    return outcome_tool_result(
        core::sharing::unblock_share_sender_preview(args.block_id, core::sharing::k_unblock_sender_note));
  return locked_outcome(server, name, [&](session::Session& session) {
    return core::sharing::unblock_share_sender(session, args.block_id);
  });
}

}  // namespace

// The span points into static storage and outlives the call.
std::span<const ToolDecl> sender_block_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&list_share_blocks>(
          "list_share_blocks",
          "List the caller's own share blocks (senders whose future shares are refused). Block id + creation date "
          "ONLY \u2014 a blocked sender's identity is deliberately never disclosed. The ids returned here are what "
          "unblock_share_sender takes."),
      tool<&block_share_sender>(
          "block_share_sender",
          "Decline an incoming share AND durably block its sender, so their future shares are refused "
          "server-side. Operates by incoming-grant id \u2014 you never learn (and are never told) the sender's "
          "identity. Reversible with unblock_share_sender. Returns a dry-run preview unless confirm=true."),
      tool<&unblock_share_sender>(
          "unblock_share_sender",
          "Lift one of your own share blocks so that sender can share with you again. Takes a BLOCK id from "
          "list_share_blocks (not a user or grant id). Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
