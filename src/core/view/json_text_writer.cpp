#include "core/view/json_text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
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

// Where the JSON text goes: written as itself, or as the inside of a JSON
// string that an outer document carries, every byte of it escaped once more.
// An answer that carries a document as its text writes it nested in one pass
// instead of writing it and then escaping a second copy.
enum class Layer { top, nested };

// The escape of one byte inside quotes: empty when the byte stands for itself,
// a short escape, or \u00XX for the other control characters. DEL is escaped
// although JSON lets it stand, as the C1 and bidi controls below are: printed
// JSON reaches terminals, and escaped it keeps the exact text all the same.
constexpr std::string_view escape_of(unsigned char byte) {
  constexpr std::array<std::string_view, 0x20> k_unicode = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\u0008", "\\u0009", "\\u000a", "\\u000b", "\\u000c", "\\u000d", "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  switch (byte) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case 0x7F: return "\\u007f";
    default: return byte < 0x20 ? k_unicode[byte] : std::string_view();
  }
}

// How each byte of a text is written inside quotes, escaped `times` times
// over: once for a string of the document, twice for a string of a document
// nested in another one's string.
struct Escapes {
  std::array<std::array<char, 8>, 256> text{};
  std::array<std::uint8_t, 256> size{};  // 1 for a byte that stands for itself
  // The reverse solidus that opens a \u escape, as the rounds after the first write it.
  std::array<char, 2> backslash{};
  std::uint8_t backslash_size = 0;

  constexpr explicit Escapes(int times) {
    backslash_size = static_cast<std::uint8_t>(1 << (times - 1));
    for (std::uint8_t i = 0; i < backslash_size; ++i) backslash[i] = '\\';
    for (int byte = 0; byte < 256; ++byte) {
      std::array<char, 8> written{static_cast<char>(byte)};
      std::size_t length = 1;
      for (int round = 0; round < times; ++round) {
        std::array<char, 8> next{};
        std::size_t next_length = 0;
        for (std::size_t i = 0; i < length; ++i) {
          const std::string_view escape = escape_of(static_cast<unsigned char>(written[i]));
          if (escape.empty()) {
            next[next_length++] = written[i];
          } else {
            for (const char c : escape) next[next_length++] = c;
          }
        }
        written = next;
        length = next_length;
      }
      text[byte] = written;
      size[byte] = static_cast<std::uint8_t>(length);
    }
  }
};
constexpr Escapes k_once(1);
constexpr Escapes k_twice(2);

template <Layer layer>
constexpr const Escapes& escapes() {
  return layer == Layer::top ? k_once : k_twice;
}

// A quote of the document: itself, or \" inside the outer string.
template <Layer layer>
constexpr std::string_view k_quote = layer == Layer::top ? "\"" : "\\\"";
// A line break of the layout: itself, or \n inside the outer string.
template <Layer layer>
constexpr std::string_view k_line_break = layer == Layer::top ? "\n" : "\\n";

// A character of valid UTF-8 that JSON lets stand as itself but that is
// written as a \u escape all the same, so that printed JSON can reach a
// terminal: a C1 control (U+0080 to U+009F, two bytes) or a bidi embedding,
// override or isolate (U+202A to U+202E, U+2066 to U+2069, three bytes).
struct TerminalControl {
  char32_t code_point = 0;
  std::size_t length = 0;  // 0: the character at `at` is none of them
};

// Only the lead bytes 0xC2 and 0xE2 can open one; the text is valid UTF-8, so
// the continuation bytes are there.
TerminalControl terminal_control_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (byte(0) == 0xC2 && byte(1) <= 0x9F) return {byte(1), 2};
  if (byte(0) != 0xE2) return {};
  const char32_t code_point = 0x2000 | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  if ((code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069))
    return {code_point, 3};
  return {};
}

constexpr std::size_t k_unicode_escape_digits = 5;  // "u" and four hexadecimal digits

char* write_unicode_escape(char* at, char32_t code_point, const Escapes& table) {
  static constexpr char k_hex[] = "0123456789abcdef";
  at = std::copy_n(table.backslash.data(), table.backslash_size, at);
  *at++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = k_hex[(code_point >> shift) & 0xF];
  return at;
}

// The bytes of a valid UTF-8 text escaped through the table, into room sized
// for them once, between `quote`s (none when empty).
void append_escaped(std::string& out, std::string_view text, const Escapes& table, std::string_view quote) {
  std::size_t size = 2 * quote.size();
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const TerminalControl control = byte >= 0xC2 ? terminal_control_at(text, i) : TerminalControl{};
    if (control.length > 0) {
      size += table.backslash_size + k_unicode_escape_digits;
      i += control.length;
    } else {
      size += table.size[byte];
      ++i;
    }
  }
  if (size > k_long_text) out.reserve(out.size() + size + k_spare);
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [&](char* buffer, std::size_t) {
    char* at = std::copy(quote.begin(), quote.end(), buffer + start);
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      const auto byte = static_cast<unsigned char>(c);
      const TerminalControl control = byte >= 0xC2 ? terminal_control_at(text, i) : TerminalControl{};
      if (control.length > 0) {
        at = write_unicode_escape(at, control.code_point, table);
        i += control.length;
        continue;
      }
      if (table.size[byte] == 1) {
        *at++ = c;
      } else {
        at = std::copy_n(table.text[byte].data(), table.size[byte], at);
      }
      ++i;
    }
    std::copy(quote.begin(), quote.end(), at);
    return start + size;
  });
}

// What the library writes for a text that is not UTF-8: the string, quotes
// included, with its broken bytes replaced, or type_error when they are
// refused; then with DEL and the terminal controls escaped as everywhere else
// (the library writes them as they are, and only inside the string).
std::string library_string(std::string_view text, BrokenText broken) {
  const std::string rendered = nlohmann::json(std::string(text)).dump(-1, ' ', false, handler_of(broken));
  std::string escaped;
  escaped.reserve(rendered.size());
  std::size_t plain = 0;  // where the run not yet copied starts
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    const auto byte = static_cast<unsigned char>(rendered[i]);
    const TerminalControl control = byte == 0x7F   ? TerminalControl{0x7F, 1}
                                    : byte >= 0xC2 ? terminal_control_at(rendered, i)
                                                   : TerminalControl{};
    if (control.length == 0) continue;
    escaped.append(rendered, plain, i - plain);
    char digits[8];
    escaped.append(digits, write_unicode_escape(digits, control.code_point, k_once));
    i += control.length - 1;
    plain = i + 1;
  }
  escaped.append(rendered, plain);
  return escaped;
}

// Plain text of the document (valid UTF-8) at its layer: as it is on top,
// escaped once when nested.
template <Layer layer>
void append_raw(std::string& out, std::string_view text) {
  if constexpr (layer == Layer::top) {
    out += text;
  } else {
    append_escaped(out, text, k_once, {});
  }
}

// A text of the document in quotes, escaped.
template <Layer layer>
void append_text(std::string& out, std::string_view text, BrokenText broken) {
  if (!is_valid_utf8(text)) {
    append_raw<layer>(out, library_string(text, broken));
    return;
  }
  append_escaped(out, text, escapes<layer>(), k_quote<layer>);
}

template <class Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// A line break and the indent of `depth`; nothing when compact (depth < 0).
template <Layer layer>
void new_line(std::string& out, int depth) {
  if (depth < 0) return;
  out += k_line_break<layer>;
  out.append(static_cast<std::size_t>(depth * k_indent), ' ');
}

// What nlohmann prints for the value at `depth`, re-indented: only the
// layout's line breaks can occur, since texts never hold a raw one.
void append_by_library(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  const std::string rendered = value.dump(depth < 0 ? -1 : k_indent, ' ', false, handler_of(broken));
  std::size_t start = 0;
  for (std::size_t at = rendered.find('\n'); at != std::string::npos; at = rendered.find('\n', start)) {
    out.append(rendered, start, at - start);
    new_line<Layer::top>(out, depth);
    start = at + 1;
  }
  out.append(rendered, start);
}

// depth < 0: compact; else pretty at that depth.
template <Layer layer>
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
        new_line<layer>(out, inner);
        append_text<layer>(out, key, broken);
        out += depth < 0 ? ":" : ": ";
        append_value<layer>(out, member, inner, broken);
      }
      new_line<layer>(out, depth);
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
        new_line<layer>(out, inner);
        append_value<layer>(out, item, inner, broken);
      }
      new_line<layer>(out, depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_text<layer>(out, value.get_ref<const std::string&>(), broken);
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
      if constexpr (layer == Layer::top) {
        append_by_library(out, value, depth, broken);
      } else {
        std::string plain;
        append_by_library(plain, value, depth, broken);
        append_raw<layer>(out, plain);
      }
      return;
  }
}

}  // namespace

void append_json_pretty(std::string& out, const nlohmann::json& value, int depth, BrokenText broken) {
  append_value<Layer::top>(out, value, depth, broken);
}

void append_json_compact(std::string& out, const nlohmann::json& value, BrokenText broken) {
  append_value<Layer::top>(out, value, -1, broken);
}

void append_json_string_body(std::string& out, std::string_view text, BrokenText broken) {
  if (!is_valid_utf8(text)) {
    const std::string rendered = library_string(text, broken);
    out.append(rendered, 1, rendered.size() - 2);
    return;
  }
  append_escaped(out, text, k_once, {});
}

void append_json_pretty_string_body(std::string& out, const nlohmann::json& value, int depth,
                                    BrokenText broken) {
  append_value<Layer::nested>(out, value, depth, broken);
}

}  // namespace korvella::core::view
