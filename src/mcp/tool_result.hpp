#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"

// How every tool answers: one text item and an error flag. All that the host
// learns is in the text; a failure is an ordinary answer marked as an error,
// never a JSON-RPC error.

namespace korvella::mcp {

// How a result holds its text: as the text itself, or already written as the
// inside of a JSON string (quotes left out), so that the answer line takes a
// text of megabytes as it is instead of escaping a second copy of it.
enum class TextForm { plain, escaped };

struct ToolResult {
  std::string text;
  bool is_error = false;
  TextForm form = TextForm::plain;

  // {"content": [{"text", "type": "text"}], "isError"}, the text as itself.
  // Moves the text out: a listing's text can be many megabytes.
  nlohmann::json to_json() &&;
};

// The answer line of a tool call: the bytes message_line gives for
// result_message(id, result.to_json()), written around the text. An escaped
// text becomes the line within its own room.
std::string tool_result_line(const nlohmann::json& id, ToolResult result);

// The value printed with two-space indents, keys in ascending byte order.
ToolResult json_tool_result(const nlohmann::json& value);
// The text of {"count": n, "<key>": [items]}, built as the items come: the
// bytes json_tool_result gives for that object, without holding the items as
// one array. `key` is plain ASCII and sorts after "count" and before
// "warning" (with_warning adds that member at the end). Each item is
// escaped as it comes, so the result holds its text in the escaped form and
// the megabytes of a long listing exist once, already as they go out. With the
// number of items to expect, room for them all is taken once the first is
// written, so the text is not copied as it grows.
class CountedListResult {
 public:
  explicit CountedListResult(std::string_view key, std::size_t expected_items = 0)
      : m_key(key), m_expected(expected_items) {}
  void add(const nlohmann::json& item);
  // An item already written by the program's JSON writer as pretty JSON at
  // depth 2 (so UTF-8): the same text add() puts in for its value.
  void add_written(std::string_view item_json);
  ToolResult finish() &&;

 private:
  // Room for the whole text, from the size of its first item.
  void reserve_for_all(std::size_t estimate);
  void counted();

  std::string m_key;
  std::size_t m_expected;
  std::string m_items;  // escaped, as inside the answer's string
  std::size_t m_count = 0;
  bool m_unprintable = false;
};

// {"action", "applied": false, "dryRun": true, "hint", "preview"}.
ToolResult dry_run_tool_result(std::string_view action, nlohmann::json preview);
// Applied: the value, with its warning as "warning" when it has one; DryRun:
// the dry-run result; Conflict: {"applied": false, "conflict", "hint"}, which
// is not an error: the host reads that nothing was written.
ToolResult outcome_tool_result(const core::OpOutcome& outcome);
// "{tool} failed: {error}"; for a write that went out and got no whole answer,
// that it may have been applied and to list before calling again.
ToolResult tool_failure(std::string_view tool, const CliError& error);
// A write's outcome as the host reads it: the record, the preview, or the
// tool's failure text.
ToolResult outcome_or_failure(std::string_view tool, const Result<core::OpOutcome>& outcome);
// A message of the tool's own, as the whole text.
ToolResult tool_error(std::string text);

// The result with `warning` (lines of text; none when empty) beside its value:
// as "warning" of an object (after the one it holds, a line each), of
// {"value", "warning"} around any other value, or after "warning: " on a line
// of its own below an error's text.
ToolResult with_warning(ToolResult result, std::string_view warning);

// Whom a share goes to: a person by e-mail or one of the account's own agents,
// each exactly as the caller wrote it.
struct MemberEmail {
  std::string email;
};
struct MemberAgent {
  std::string agent_id;
};
using ShareTarget = std::variant<MemberEmail, MemberAgent>;

// Exactly one of the two must hold more than white space; otherwise the error
// text that the sharing tools answer.
std::variant<ShareTarget, std::string> pick_share_target(const std::optional<std::string>& member_email,
                                                         const std::optional<std::string>& member_agent_id);

}  // namespace korvella::mcp
