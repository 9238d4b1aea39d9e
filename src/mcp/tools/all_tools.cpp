/*
 * Joins the tool declarations of the separate areas into one list, built on the first call and
 * reused afterwards.
 */
#include "mcp/tools/all_tools.hpp"

#include <vector>

namespace korvella::mcp::tools {

std::span<const ToolDecl> all_tools() {
  static const std::vector<ToolDecl> tools = [] {
    std::vector<ToolDecl> all;
    // This order is the order of the final list, and an area left out here is not offered through
    // it.
    for (auto area : {account_tools, agent_tools, agent_token_tools, habit_tools, calendar_tools, task_tools,
                      task_relation_tools, task_comment_tools, task_attachment_tools, project_tools,
                      project_section_tools, label_tools, search_tools, automation_tools, export_tools,
                      share_write_tools, share_listing_tools, share_link_tools, share_invite_tools,
                      sender_block_tools}) {
      std::span<const ToolDecl> declared = area();
      all.insert(all.end(), declared.begin(), declared.end());
    }
    return all;
  }();
  return tools;
}

}  // namespace korvella::mcp::tools
