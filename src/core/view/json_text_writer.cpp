#include "core/view/json_text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/text.hpp"

namespace korvella::core::view {
namespace {

constexpr int k_indent = 2;
// A text longer than this gets its room reserved at once, with some to spare
// for what follows it, so a text of megabytes is never copied as it grows.
constexpr std::size_t k_long_text = 64 * 1024;
constexpr std::size_t k_spare = 4096;

nlohmann::json::error_handler_t handler_of(BrokenText broken) {
  return broken == BrokenText::replace ? nlohmann::json::error_handler_t::replace
                                       : nlohmann::json::error_handler_t::strict;
}

// How each byte is written inside quotes: itself (an empty escape), a short
// escape, or \u00XX for the other control characters.
struct Escapes {
  std::array<std::string_view, 256> text{};
  constexpr Escapes() {
    for (int byte = 0; byte < 0x20; ++byte) text[byte] = k_unicode[byte];
    text['"'] = "\\\"";
    text['\\'] = "\\\\";
    text['\b'] = "\\b";
    text['\t'] = "\\t";
    text['\n'] = "\\n";
    text['\f'] = "\\f";
    text['\r'] = "\\r";
  }
  static constexpr std::array<std::string_view, 0x20> k_unicode = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\u0009", "\\u000a", "\\u000b", "\\u000c", "\\u000d", "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
};
constexpr Escapes k_escapes;

// A valid UTF-8 text in quotes, escaped, written into room sized for it once.
void append_text(std::string& out, std::string_view text, BrokenText broken) {
  if (!is_valid_utf8(text)) {
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, handler_of(broken));
    return;
  }
  std::size_t size = text.size() + 2;
  for (const char c : text) {
    const std::size_t escape = k_escapes.text[static_cast<unsigned char>(c)].size();
    if (escape != 0) size += escape - 1;
  }
  if (size > k_long_text) out.reserve(out.size() + size + k_spare);
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [&](char* buffer, std::size_t) {
    char* at = buffer + start;
    *at++ = '"';
    for (const char c : text) {
      const std::string_view escape = k_escapes.text[static_cast<unsigned char>(c)];
      if (escape.empty()) {
        *at++ = c;
      } else {
        at = std::copy(escape.begin(), escape.end(), at);
      }
    }
    *at++ = '"';
    return start + size;
  });
}

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// A line break and the indent of `depth`; nothing when compact (depth < 0).
void new_line(std::string& out, int depth) {
  if (depth < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(depth * k_indent), ' ');
}

// What nlohmann prints for the value at `depth`, re-indented: only the
// layout's line breaks can occur, since texts never hold a raw one.
void append_by_library(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  const std::string rendered = value.dump(depth < 0 ? -1 : k_indent, ' ', false, handler_of(broken));
  std::size_t start = 0;
  for (std::size_t at = rendered.find('\n'); at != std::string::npos; at = rendered.find('\n', start)) {
    out.append(rendered, start, at - start);
    new_line(out, depth);
    start = at + 1;
  }
  out.append(rendered, start);
}

// depth < 0: compact; else pretty at that depth.
void append_value(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  const int inner = depth < 0 ? depth : depth + 1;
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      const auto& members = value.get_ref<const nlohmann::json::object_t&>();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out += ',';
        first = false;
        new_line(out, inner);
        append_text(out, key, broken);
        out += depth < 0 ? ":" : ": ";
        append_value(out, member, inner, broken);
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
        new_line(out, inner);
        append_value(out, item, inner, broken);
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
    case nlohmann::json::value_t::number_unsigned:
      append_number(out, value.get<std::uint64_t>());
      return;
    default:
      append_by_library(out, value, depth, broken);
      return;
  }
}

}  // namespace

void append_json_pretty(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  append_value(out, value, depth, broken);
}

void append_json_compact(std::string& out, const nlohmann::json& value, BrokenText broken) {
  append_value(out, value, -1, broken);
}

}  // namespace korvella::core::view
