#include "mcp/tool_result.hpp"

#include "base/text.hpp"
#include "core/view/json_text_writer.hpp"

namespace korvella::mcp {
namespace {

constexpr std::string_view k_dry_run_hint = "Re-call this tool with confirm=true to apply the change.";
constexpr std::string_view k_conflict_hint =
    "Adjust the time, or re-call with allow_soft_conflict=true to accept a soft conflict.";

bool present(const std::optional<std::string>& value) { return value && !is_blank(*value); }

}  // namespace

nlohmann::json ToolResult::to_json() && {
  nlohmann::json item = nlohmann::json::object();
  item["text"] = std::move(text);
  item["type"] = "text";
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(item));
  return {{"content", std::move(content)}, {"isError", is_error}};
}

ToolResult json_tool_result(const nlohmann::json& value) {
  try {
    return ToolResult{value.dump(2), false};
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be printed; the value is withheld rather
    // than sent garbled.
    return ToolResult{"{}", false};
  }
}

void CountedListResult::add(const nlohmann::json& item) {
  if (m_unprintable) return;
  try {
    m_items += m_count == 0 ? "\n    " : ",\n    ";
    core::view::append_json_pretty(m_items, item, 2, core::view::BrokenText::refuse);
    ++m_count;
    // Room never written stays out of memory, so a generous guess costs nothing.
    if (m_count == 1 && m_expected > 1) m_items.reserve(m_items.size() * m_expected * 5 / 4 + 64);
  } catch (const nlohmann::json::exception&) {
    // As json_tool_result: the whole value is withheld rather than sent garbled.
    m_unprintable = true;
    std::string().swap(m_items);
  }
}

ToolResult CountedListResult::finish() && {
  if (m_unprintable) return ToolResult{"{}", false};
  const std::string head = "{\n  \"count\": " + std::to_string(m_count) + ",\n  \"" + m_key + "\": ";
  if (m_count == 0) return ToolResult{head + "[]\n}", false};
  // The head goes in front of the items within their own room.
  m_items.insert(0, head + "[");
  m_items += "\n  ]\n}";
  return ToolResult{std::move(m_items), false};
}

ToolResult dry_run_tool_result(std::string_view action, nlohmann::json preview) {
  return json_tool_result({
      {"action", action},
      {"applied", false},
      {"dryRun", true},
      {"hint", k_dry_run_hint},
      {"preview", std::move(preview)},
  });
}

ToolResult outcome_tool_result(const core::OpOutcome& outcome) {
  switch (outcome.kind()) {
    case core::OpOutcome::Kind::Applied:
      return json_tool_result(outcome.value());
    case core::OpOutcome::Kind::DryRun:
      return dry_run_tool_result(outcome.action(), outcome.value());
    case core::OpOutcome::Kind::Conflict:
      return json_tool_result({{"applied", false}, {"conflict", outcome.value()}, {"hint", k_conflict_hint}});
  }
  return json_tool_result(outcome.value());
}

ToolResult tool_failure(std::string_view tool, const CliError& error) {
  std::string text(tool);
  text += " failed: ";
  text += error.display();
  return ToolResult{std::move(text), true};
}

ToolResult tool_error(std::string text) { return ToolResult{std::move(text), true}; }

std::variant<ShareTarget, std::string> pick_share_target(const std::optional<std::string>& member_email,
                                                         const std::optional<std::string>& member_agent_id) {
  const bool email = present(member_email);
  const bool agent = present(member_agent_id);
  if (!email && !agent) return std::string("share with whom? pass member_email, or member_agent_id for one of your own agents");
  if (email && agent) return std::string("pass either member_email OR member_agent_id, not both");
  if (email) return ShareTarget(MemberEmail{*member_email});
  return ShareTarget(MemberAgent{*member_agent_id});
}

}  // namespace korvella::mcp
