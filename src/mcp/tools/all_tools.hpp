/*
 * Declares one function per area of tools and one that joins them. A span owns nothing, so each
 * definition must return a view of storage that outlives the call, such as a static table. A new
 * area needs its declaration here and a place in the joining list.
 */
#pragma once

#include <span>

#include "mcp/tool_table.hpp"

namespace korvella::mcp::tools {

// Each area's declarations, in registration order.
std::span<const ToolDecl> account_tools();
std::span<const ToolDecl> agent_tools();
std::span<const ToolDecl> agent_token_tools();
std::span<const ToolDecl> task_tools();
std::span<const ToolDecl> task_relation_tools();
std::span<const ToolDecl> task_comment_tools();
std::span<const ToolDecl> task_attachment_tools();
std::span<const ToolDecl> project_tools();
std::span<const ToolDecl> project_section_tools();
std::span<const ToolDecl> label_tools();
// The joined list puts habits and calendars ahead of tasks; the order of these declarations does
// not matter.
std::span<const ToolDecl> habit_tools();
std::span<const ToolDecl> calendar_tools();
std::span<const ToolDecl> search_tools();
std::span<const ToolDecl> automation_tools();
std::span<const ToolDecl> export_tools();
std::span<const ToolDecl> share_write_tools();
std::span<const ToolDecl> share_listing_tools();
std::span<const ToolDecl> share_link_tools();
std::span<const ToolDecl> share_invite_tools();
std::span<const ToolDecl> sender_block_tools();

// Every tool the server offers: the areas above, one after the other.
std::span<const ToolDecl> all_tools();

}  // namespace korvella::mcp::tools
