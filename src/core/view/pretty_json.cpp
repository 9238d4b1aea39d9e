/*
 * Appends a JSON value to a string as indented text by walking it recursively. Objects, arrays,
 * plain texts, integers, booleans and null are written directly; other texts and the remaining
 * value types go through nlohmann's dump. The depth passed down sets the indentation, and the
 * choice for broken text travels along to each dump.
 */
#include "core/view/pretty_json.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace korvella::core::view {
namespace {

constexpr int k_indent = 2;

nlohmann::json::error_handler_t handler_of(BrokenText broken) {
  return broken == BrokenText::replace ? nlohmann::json::error_handler_t::replace
                                       : nlohmann::json::error_handler_t::strict;
}

// Two spaces per level: depth 3 starts the new line with six.
void new_line(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth * k_indent), ' ');
}

// Printable ASCII without a quote or a backslash is written as it stands.
bool is_plain(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_text(std::string& out, const std::string& text, BrokenText broken) {
  // Text with non-ASCII characters takes this path even when it is valid UTF-8. The dump brings
  // its own quotes, so none are added. With BrokenText::refuse it can throw, and whatever was
  // appended before stays in the buffer.
  if (!is_plain(text)) {
    out += nlohmann::json(text).dump(-1, ' ', false, handler_of(broken));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

template <class Number>
void append_number(std::string& out, Number number) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room and its error code is not checked.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// What nlohmann prints for the value at `depth`, re-indented: only the
// layout's line breaks can occur, since texts never hold a raw one.
void append_by_library(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  // Rendered as if at depth 0; each line break then gets the outer indentation in front of the
  // spaces already there. A float has no line break, so the final append copies it whole.
  const std::string rendered = value.dump(k_indent, ' ', false, handler_of(broken));
  std::size_t start = 0;
  for (std::size_t at = rendered.find('\n'); at != std::string::npos; at = rendered.find('\n', start)) {
    out.append(rendered, start, at - start);
    new_line(out, depth);
    start = at + 1;
  }
  out.append(rendered, start);
}

}  // namespace

// The first line is not indented, since the caller has already placed the cursor. For {"a":[1]} at
// depth 0, the key gets two spaces, the 1 gets four, and the closing brackets get two and none.
void append_json_pretty(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      const auto& members = value.get_ref<const nlohmann::json::object_t&>();
      // Without this case an empty object would be split over two lines.
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out += ',';
        first = false;
        new_line(out, depth + 1);
        append_text(out, key, broken);
        out += ": ";
        append_json_pretty(out, member, depth + 1, broken);
      }
      new_line(out, depth);
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      const auto& items = value.get_ref<const nlohmann::json::array_t&>();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        new_line(out, depth + 1);
        append_json_pretty(out, item, depth + 1, broken);
      }
      new_line(out, depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_text(out, value.get_ref<const std::string&>(), broken);
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::null:
      out += "null";
      return;
    case nlohmann::json::value_t::number_integer:
      append_number(out, value.get<std::int64_t>());
      return;
    // Kept apart from the signed case because values above the signed 64-bit maximum would come
    // out negative there.
    case nlohmann::json::value_t::number_unsigned:
      append_number(out, value.get<std::uint64_t>());
      return;
    default:
      append_by_library(out, value, depth, broken);
      return;
  }
}

}  // namespace korvella::core::view
