/*
 * Indexes tool declarations by name for lookup, and renders them as a JSON listing. The table
 * holds pointers to the declarations it was given, not copies, so they must outlive it.
 */
#include "mcp/tool_table.hpp"

#include <algorithm>
#include <vector>

#include "mcp/tools/all_tools.hpp"

namespace korvella::mcp {

RpcError argument_error(std::string_view reader_message) {
  return RpcError{k_invalid_params, "failed to deserialize parameters: " + std::string(reader_message)};
}

namespace detail {
const nlohmann::json& no_arguments_schema() {
  // Static, so the reference returned stays valid; the tools without arguments share this one
  // object.
  static const nlohmann::json schema = empty_input_schema();
  return schema;
}
}  // namespace detail

ToolTable::ToolTable(std::span<const ToolDecl> tools) {
  // emplace leaves an existing entry alone, so of two declarations with one name the first is
  // kept.
  for (const ToolDecl& tool : tools) m_tools.emplace(tool.name, &tool);
}

const ToolDecl* ToolTable::find(std::string_view name) const {
  auto it = m_tools.find(name);
  return it == m_tools.end() ? nullptr : it->second;
}

nlohmann::json ToolTable::listing() const {
  // The hash map promises no order, so the listing sorts pointers gathered from it.
  std::vector<const ToolDecl*> sorted;
  sorted.reserve(m_tools.size());
  for (const auto& [name, tool] : m_tools) sorted.push_back(tool);
  // Byte order: "_" sorts before the letters, and a name before its extensions.
  std::sort(sorted.begin(), sorted.end(), [](const ToolDecl* a, const ToolDecl* b) { return a->name < b->name; });
  nlohmann::json tools = nlohmann::json::array();
  for (const ToolDecl* tool : sorted)
    tools.push_back({{"description", tool->description}, {"inputSchema", tool->input_schema()}, {"name", tool->name}});
  return tools;
}

const ToolTable& build_tool_router() {
  // The content never changes, so one table serves every request.
  static const ToolTable table(tools::all_tools());
  return table;
}

}  // namespace korvella::mcp
