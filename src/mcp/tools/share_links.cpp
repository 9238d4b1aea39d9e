/*
 * Declares three tools that make, list and revoke the public links of a task. Their handlers check
 * ids and the origin first, answer an unconfirmed write with a preview, and leave the real work to
 * a lambda that locked_outcome or locked_value runs with the session. Listing changes nothing and
 * so has no preview step. The table at the end binds the handlers to the names and descriptions a
 * client sees.
 */
#include <nlohmann/json.hpp>
#include <string>

#include "base/try.hpp"
#include "core/sharing/share_links.hpp"
#include "core/sharing/share_listings.hpp"
#include "core/sharing/web_origin.hpp"
#include "endpoints/request_path.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "mcp/tools/sharing_args.hpp"

// Public read-only links of a shared task. The link's fragment key exists
// only in the answer to its creation; listings carry metadata alone.

namespace korvella::mcp::tools {
namespace {

ToolResult create_task_share_link(McpServer& server, CreateTaskShareLinkArgs args) {
  constexpr std::string_view name = "create_task_share_link";
  if (auto checked = endpoints::refuse_dot_segment(args.task_id); !checked) return tool_failure(name, checked.error());
  // The address is handed to other people with the task's key in it: an
  // origin that would not keep it on an authenticated connection is refused
  // before anything else, preview included.
  Result<std::string> origin = core::sharing::share_web_origin(args.origin);
  if (!origin) return tool_failure(name, origin.error());
  // The id, the expiry and the checked origin are moved into input, so nothing below may read them
  // from args or origin again. Preview and creation take this same const object and so work from
  // the same values.
  const core::sharing::ShareLinkInput input{.task_id = std::move(args.task_id),
                                            .expires_at = std::move(args.expires_at),
                                            .max_views = args.max_views,
                                            .origin = std::move(*origin)};
  if (!confirmed(args.confirm))
    return outcome_tool_result(core::sharing::share_link_preview(input, core::sharing::k_share_link_note));
  // The lambda borrows input by reference, so it has to run before this handler returns. Its
  // return type is spelled out because the macro's error return and the outcome must convert to
  // one type.
  return locked_outcome(server, name, [&](session::Session& session) -> Result<core::OpOutcome> {
    TRY_ASSIGN(core::sharing::MadeShareLink made, core::sharing::create_share_link(session, input));
    // A member is not moved implicitly on return, so without std::move the outcome would be
    // copied.
    return std::move(made.outcome);
  });
}

ToolResult list_task_share_links(McpServer& server, ListTaskShareLinksArgs args) {
  if (auto checked = endpoints::refuse_dot_segment(args.task_id); !checked)
    return tool_failure("list_task_share_links", checked.error());
  return locked_value(server, "list_task_share_links", [&](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json links, core::sharing::list_link_rows(session, args.task_id));
    // Read before links is moved from: a moved-from json is null and has size 0, so three links
    // would be counted as none.
    const std::size_t count = links.size();
    return nlohmann::json{{"count", count}, {"links", std::move(links)}, {"taskId", args.task_id}};
  });
}

ToolResult revoke_task_share_link(McpServer& server, RevokeTaskShareLinkArgs args) {
  constexpr std::string_view name = "revoke_task_share_link";
  if (auto checked = endpoints::refuse_dot_segment(args.link_id); !checked) return tool_failure(name, checked.error());
  // The preview gets the link id and a note but no session, so it restates the request and does
  // not look the link up.
  if (!confirmed(args.confirm))
    return outcome_tool_result(core::sharing::revoke_share_link_preview(args.link_id, core::sharing::k_revoke_link_note));
  return locked_outcome(server, name, [&](session::Session& session) {
    return core::sharing::revoke_share_link(session, args.link_id);
  });
}

}  // namespace

std::span<const ToolDecl> share_link_tools() {
  // Static storage keeps the array alive behind the span that is returned.
  static constexpr ToolDecl tools[] = {
      tool<&create_task_share_link>(
          "create_task_share_link",
          "Mint a PUBLIC read-only link for a task that is already shared. The task's key is wrapped under a fresh "
          "random fragment key that rides only the URL hash, so the server never holds it: anyone with the "
          "returned URL can read the task, and the URL is the only copy of that capability \u2014 deliver it "
          "carefully and store it nowhere public. Optional expiry and view cap. Returns a dry-run preview unless "
          "confirm=true."),
      tool<&list_task_share_links>(
          "list_task_share_links",
          "List a task's public read-only links: id, expiry, view cap, view count, revoked flag. Metadata ONLY "
          "\u2014 never the token and never the fragment key (the server never holds the key, so a link cannot be "
          "re-derived here; mint a new one if the URL was lost)."),
      tool<&revoke_task_share_link>(
          "revoke_task_share_link",
          "Revoke a task's public link: readers holding the URL then get a 404. DESTRUCTIVE (the link cannot be "
          "restored \u2014 mint a new one instead). Returns a dry-run preview unless confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
