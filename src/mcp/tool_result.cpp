#include "mcp/tool_result.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "core/view/json_text_writer.hpp"
#include "platform/memory_ahead.hpp"

namespace korvella::mcp {
namespace {

constexpr std::string_view k_dry_run_hint = "Re-call this tool with confirm=true to apply the change.";
constexpr std::string_view k_conflict_hint =
    "Adjust the time, or re-call with allow_soft_conflict=true to accept a soft conflict.";
// A host that reads "failed" calls the tool again, and a write that did land
// is then made twice.
constexpr std::string_view k_unanswered_write =
    "{} may have been applied: its request went out, but no whole answer came back ({}); list what it "
    "writes before calling it again, or it may be applied twice";

// Room for what the answer line puts around a listing's text, so that the
// megabytes are not moved to a larger buffer at the last step.
constexpr std::size_t k_line_room = 256;
// Room from which a listing's text is worth holding in large pages.
constexpr std::size_t k_large_text = 4 * platform::k_large_page;

bool present(const std::optional<std::string>& value) { return value && !is_blank(*value); }

// `text` after what the result holds, in the form the result holds it in.
void append_text(ToolResult& result, std::string_view text) {
  if (result.form == TextForm::escaped) {
    core::view::append_json_string_body(result.text, text);
  } else {
    result.text += text;
  }
}

}  // namespace

nlohmann::json ToolResult::to_json() && {
  nlohmann::json item = nlohmann::json::object();
  if (form == TextForm::escaped) {
    item["text"] = nlohmann::json::parse("\"" + text + "\"");
  } else {
    item["text"] = std::move(text);
  }
  item["type"] = "text";
  nlohmann::json content = nlohmann::json::array();
  content.push_back(std::move(item));
  return {{"content", std::move(content)}, {"isError", is_error}};
}

ToolResult json_tool_result(const nlohmann::json& value) {
  try {
    std::string text;
    core::view::append_json_pretty(text, value, 0, core::view::BrokenText::refuse);
    return ToolResult{std::move(text), false};
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be printed; the value is withheld rather
    // than sent garbled.
    return ToolResult{"{}", false};
  }
}

void CountedListResult::add(const nlohmann::json& item) {
  if (m_unprintable) return;
  try {
    // The item's text goes in escaped as it is written: the line break and
    // indent that open it are \n and spaces inside the answer's string.
    m_items += m_count == 0 ? "\\n    " : ",\\n    ";
    core::view::append_json_pretty_string_body(m_items, item, 2, core::view::BrokenText::refuse);
    counted();
  } catch (const nlohmann::json::exception&) {
    // As json_tool_result: the whole value is withheld rather than sent garbled.
    m_unprintable = true;
    std::string().swap(m_items);
  }
}

void CountedListResult::add_written(std::string_view item_json) {
  if (m_unprintable) return;
  m_items += m_count == 0 ? "\\n    " : ",\\n    ";
  core::view::append_read_json_string_body(m_items, item_json);
  counted();
}

void CountedListResult::counted() {
  ++m_count;
  if (m_count == 1 && m_expected > 1) reserve_for_all(m_items.size() * m_expected);
}

void CountedListResult::reserve_for_all(std::size_t estimate) {
  // Room never written stays out of memory, so a generous guess costs nothing.
  m_items.reserve(estimate * 5 / 4 + 256);
  // Megabytes written once from start to end take a page fault per 2 MiB
  // rather than per 4 KiB in large pages. A large page is held whole once
  // touched, so only the part the text will surely fill gets them: a last
  // page half written would raise the peak by up to 2 MiB.
  const std::size_t surely_filled = estimate * 3 / 4;
  if (surely_filled >= k_large_text) platform::prefer_large_pages(m_items.data(), surely_filled);
}

ToolResult CountedListResult::finish() && {
  if (m_unprintable) return ToolResult{"{}", false};
  const std::string head = "{\n  \"count\": " + std::to_string(m_count) + ",\n  \"" + m_key + "\": ";
  if (m_count == 0) return ToolResult{head + "[]\n}", false};
  std::string escaped_head;
  core::view::append_json_string_body(escaped_head, head + "[");
  // The head goes in front of the items within their own room, which keeps
  // some to spare for the answer line around them (tool_result_line).
  m_items.reserve(m_items.size() + escaped_head.size() + k_line_room);
  m_items.insert(0, escaped_head);
  core::view::append_json_string_body(m_items, "\n  ]\n}");
  return ToolResult{std::move(m_items), false, TextForm::escaped};
}

std::string tool_result_line(const nlohmann::json& id, ToolResult result) {
  // The members in the order message_line writes them: keys in byte order.
  std::string head = "{\"id\":";
  core::view::append_json_compact(head, id);
  head += ",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"";
  const std::string_view tail = result.is_error ? "\",\"type\":\"text\"}],\"isError\":true}}\n"
                                                : "\",\"type\":\"text\"}],\"isError\":false}}\n";
  if (result.form == TextForm::plain) {
    std::string line = std::move(head);
    core::view::append_json_string_body(line, result.text);
    line += tail;
    return line;
  }
  std::string line = std::move(result.text);
  line.reserve(line.size() + head.size() + tail.size());
  line.insert(0, head);
  line += tail;
  return line;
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
      // A host reads the text only: a warning after the writes travels in it.
      if (!outcome.warning().empty() && outcome.value().is_object()) {
        nlohmann::json value = outcome.value();
        value["warning"] = outcome.warning();
        return json_tool_result(value);
      }
      return json_tool_result(outcome.value());
    case core::OpOutcome::Kind::DryRun:
      return dry_run_tool_result(outcome.action(), outcome.value());
    case core::OpOutcome::Kind::Conflict:
      return json_tool_result({{"applied", false}, {"conflict", outcome.value()}, {"hint", k_conflict_hint}});
  }
  return json_tool_result(outcome.value());
}

ToolResult outcome_or_failure(std::string_view tool, const Result<core::OpOutcome>& outcome) {
  if (!outcome) return tool_failure(tool, outcome.error());
  return outcome_tool_result(*outcome);
}

ToolResult tool_failure(std::string_view tool, const CliError& error) {
  if (error.is_unanswered_write())
    return ToolResult{fmt::format(k_unanswered_write, tool, error.display()), true};
  std::string text(tool);
  text += " failed: ";
  text += error.display();
  return ToolResult{std::move(text), true};
}

ToolResult tool_error(std::string text) { return ToolResult{std::move(text), true}; }

ToolResult with_warning(ToolResult result, std::string_view warning) {
  if (warning.empty()) return result;
  // A counted listing (CountedListResult), already escaped: its last member
  // sorts before "warning", which goes in ahead of the closing brace.
  constexpr std::string_view k_escaped_close = "\\n}";
  if (result.form == TextForm::escaped && result.text.ends_with(k_escaped_close)) {
    std::string member = ",\n  \"warning\": \"";
    core::view::append_json_string_body(member, warning);
    member += '"';
    std::string escaped;
    core::view::append_json_string_body(escaped, member);
    result.text.insert(result.text.size() - k_escaped_close.size(), escaped);
    return result;
  }
  const auto value = result.is_error || result.form == TextForm::escaped
                         ? nlohmann::json(nlohmann::json::value_t::discarded)
                         : nlohmann::json::parse(result.text, nullptr, false);
  if (value.is_discarded()) {
    append_text(result, "\nwarning: ");
    append_text(result, warning);
    return result;
  }
  nlohmann::json warned = value.is_object() ? value : nlohmann::json{{"value", value}};
  const auto held = warned.find("warning");
  warned["warning"] = held != warned.end() && held->is_string()
                          ? held->get<std::string>() + "\n" + std::string(warning)
                          : std::string(warning);
  return json_tool_result(warned);
}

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
