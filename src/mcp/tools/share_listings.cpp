/*
 * Declares two read-only tools that answer with rows from the core sharing code, wrapped in a JSON
 * object together with their count. The grants listing takes no arguments and goes straight to the
 * session, while the roster listing first turns its kind text into an enum value and checks the
 * id. Neither has a confirm step, since nothing is changed.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/share_listings.hpp"
#include "endpoints/request_path.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"
#include "mcp/tools/sharing_args.hpp"

// Who shares what with whom: the account's grants and one resource's roster.
// Plaintext access metadata only; nothing sealed is opened.

namespace korvella::mcp::tools {
namespace {

// "task" or "project" in any case, white space around it ignored.
std::optional<records::ResourceKind> member_kind(std::string_view text) {
  // Trimming and lowering come first, so " Task " matches "task". The match is exact after that:
  // "tasks" or an empty text gives nullopt, which the caller must test before using the kind.
  const std::string lowered = ascii_lowercase(trim_white_space(text));
  if (lowered == "task") return records::ResourceKind::Task;
  if (lowered == "project") return records::ResourceKind::Project;
  return std::nullopt;
}

ToolResult list_share_grants(McpServer& server) {
  return locked_value(server, "list_share_grants", [](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json grants, core::sharing::list_grant_rows(session));
    // The count has to be taken while grants still holds its rows, as the next statement moves
    // them into the answer.
    const std::size_t count = grants.size();
    return nlohmann::json{{"count", count}, {"grants", std::move(grants)}};
  });
}

ToolResult list_resource_members(McpServer& server, ResourceMembersArgs args) {
  // Both checks need no session: a bad kind or id is answered at once.
  const std::optional<records::ResourceKind> kind = member_kind(args.resource_kind);
  // The message quotes the text as it was compared, not as it was sent: " Folder " is reported as
  // `folder`.
  if (!kind)
    return tool_error(fmt::format("list_resource_members failed: unknown resource kind `{}` (use task | project)",
                                  ascii_lowercase(trim_white_space(args.resource_kind))));
  if (auto checked = endpoints::refuse_dot_segment(args.resource_id); !checked)
    return tool_failure("list_resource_members", checked.error());
  // The lambda borrows kind and args from this frame. Dereferencing kind inside it is valid
  // because the empty case has already returned.
  return locked_value(server, "list_resource_members", [&](session::Session& session) -> Result<nlohmann::json> {
    TRY_ASSIGN(nlohmann::json members, core::sharing::list_member_rows(session, *kind, args.resource_id));
    const std::size_t count = members.size();
    // The kind is written from the enum value, so a request for "PROJECT" is answered with
    // "project". The conditional treats whatever is not Task as a project, which holds while
    // member_kind yields just these two; a third kind there needs its own word here.
    return nlohmann::json{{"count", count},
                          {"members", std::move(members)},
                          {"resourceId", args.resource_id},
                          {"resourceKind", *kind == records::ResourceKind::Task ? "task" : "project"}};
  });
}

}  // namespace

std::span<const ToolDecl> share_listing_tools() {
  // The names here are repeated in the handlers, where they label failures, so a rename has to
  // touch both places.
  static constexpr ToolDecl tools[] = {
      tool<&list_share_grants>(
          "list_share_grants",
          "List every share grant the caller is party to: outgoing (resources you shared) and incoming (shared "
          "with you). Plaintext access metadata only \u2014 resource kind/id, the other party, role, status, key "
          "epoch \u2014 never content. Each task/project grant also reports `decryptable`, i.e. whether THIS device "
          "can recover the resource key, so you can tell a readable share from one you cannot open. Start here to "
          "get the grant ids the other sharing tools take."),
      tool<&list_resource_members>(
          "list_resource_members",
          "List who currently has access to a shared task or project: the owner plus accepted members, with "
          "display names and roles. Display names only \u2014 never a co-member's email. An unshared resource (or "
          "one you are not party to) returns an empty roster, not an error. Use this before changing a role or "
          "revoking, to see who is affected."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
