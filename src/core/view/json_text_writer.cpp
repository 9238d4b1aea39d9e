#include "core/view/json_text_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "base/text.hpp"

namespace korvella::core::view {
namespace {

constexpr int k_indent = 2;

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

char* write_unicode_escape(char* at, char32_t code_point, const Escapes& table) {
  static constexpr char k_hex[] = "0123456789abcdef";
  at = std::copy_n(table.backslash.data(), table.backslash_size, at);
  *at++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = k_hex[(code_point >> shift) & 0xF];
  return at;
}

// Whether any of the eight bytes of `word` may need an escape: a control
// character, a quote, a backslash, DEL, or a byte of a character beyond ASCII
// (which may be a C1 or bidi control). Most texts have none, so they are
// scanned eight bytes at a time and copied in runs.
constexpr bool may_need_escape(std::uint64_t word) {
  constexpr std::uint64_t k_ones = ~std::uint64_t{0} / 255;
  constexpr std::uint64_t k_highs = k_ones * 0x80;
  const auto has_zero = [](std::uint64_t v) { return (v - k_ones) & ~v & k_highs; };
  const std::uint64_t below_space = (word - k_ones * 0x20) & ~word & k_highs;
  return (below_space | has_zero(word ^ (k_ones * '"')) | has_zero(word ^ (k_ones * '\\')) |
          has_zero(word ^ (k_ones * 0x7F)) | (word & k_highs)) != 0;
}

// Where, from `at`, the next byte of a valid UTF-8 text lies that does not
// stand for itself under the table (the text's end when there is none).
std::size_t next_escape(std::string_view text, std::size_t at, const Escapes& table) {
  while (at < text.size()) {
    if (text.size() - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      if (!may_need_escape(word)) {
        at += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (table.size[byte] != 1) return at;
    if (byte >= 0xC2 && terminal_control_at(text, at).length > 0) return at;
    ++at;
  }
  return at;
}

// The bytes of a valid UTF-8 text escaped through the table, between `quote`s
// (none when empty): a text with nothing to escape, as most are, is copied in
// one piece; otherwise plain runs are copied whole, each escape written in turn.
void append_escaped(std::string& out, std::string_view text, const Escapes& table, std::string_view quote) {
  std::size_t at = next_escape(text, 0, table);
  const std::size_t start = out.size();
  if (at == text.size()) {
    // The length is counted here: the second argument can be more than asked for.
    const std::size_t length = start + text.size() + 2 * quote.size();
    out.resize_and_overwrite(length, [&](char* buffer, std::size_t) {
      char* end = std::copy(quote.begin(), quote.end(), buffer + start);
      end = std::copy(text.begin(), text.end(), end);
      std::copy(quote.begin(), quote.end(), end);
      return length;
    });
    return;
  }
  out.reserve(start + text.size() + 2 * quote.size());
  out += quote;
  std::size_t run = 0;
  while (at < text.size()) {
    out.append(text.data() + run, at - run);
    const auto byte = static_cast<unsigned char>(text[at]);
    const TerminalControl control = byte >= 0xC2 ? terminal_control_at(text, at) : TerminalControl{};
    if (control.length > 0) {
      char escape[8];
      out.append(escape, write_unicode_escape(escape, control.code_point, table));
      at += control.length;
    } else {
      out.append(table.text[byte].data(), table.size[byte]);
      ++at;
    }
    run = at;
    at = next_escape(text, at, table);
  }
  out.append(text.data() + run, text.size() - run);
  out += quote;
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

void append_read_json_string(std::string& out, std::string_view text) {
  append_escaped(out, text, k_once, k_quote<Layer::top>);
}

void append_read_json_string_body(std::string& out, std::string_view text) {
  append_escaped(out, text, k_once, {});
}

void JsonObjectText::key(std::string_view key) {
  if (m_depth < 0) {
    if (!std::exchange(m_empty, false)) m_out += ',';
    m_out += '"';
    m_out += key;
    m_out += "\":";
    return;
  }
  // One write of the separator, the indent and the quoted key, which are
  // most of the bytes of a view's lines.
  const auto indent = static_cast<std::size_t>((m_depth + 1) * k_indent);
  const std::size_t start = m_out.size();
  const bool first = std::exchange(m_empty, false);
  m_out.resize_and_overwrite(start + 2 + indent + key.size() + 4, [&](char* buffer, std::size_t) {
    char* at = buffer + start;
    if (!first) *at++ = ',';
    *at++ = '\n';
    at = std::fill_n(at, indent, ' ');
    *at++ = '"';
    at = std::copy(key.begin(), key.end(), at);
    at = std::copy_n("\": ", 3, at);
    return static_cast<std::size_t>(at - buffer);
  });
}

void JsonObjectText::text(std::string_view key, std::string_view value) {
  this->key(key);
  append_read_json_string(m_out, value);
}

void JsonObjectText::text_or_null(std::string_view key, const std::optional<std::string>& value) {
  if (value) {
    text(key, std::string_view(*value));
  } else {
    null(key);
  }
}

void JsonObjectText::null(std::string_view key) {
  this->key(key);
  m_out += "null";
}

void JsonObjectText::boolean(std::string_view key, bool value) {
  this->key(key);
  m_out += value ? "true" : "false";
}

void JsonObjectText::number(std::string_view key, std::uint64_t value) {
  this->key(key);
  append_number(m_out, value);
}

void JsonObjectText::number(std::string_view key, std::int64_t value) {
  this->key(key);
  append_number(m_out, value);
}

void JsonObjectText::texts(std::string_view key, std::span<const std::string> values) {
  this->key(key);
  if (values.empty()) {
    m_out += "[]";
    return;
  }
  m_out += '[';
  bool first = true;
  for (const std::string& value : values) {
    if (!first) m_out += ',';
    first = false;
    new_line<Layer::top>(m_out, m_depth < 0 ? m_depth : m_depth + 2);
    append_read_json_string(m_out, value);
  }
  new_line<Layer::top>(m_out, m_depth < 0 ? m_depth : m_depth + 1);
  m_out += ']';
}

void JsonObjectText::texts_if_any(std::string_view key, std::span<const std::string> values) {
  if (!values.empty()) texts(key, values);
}

void JsonObjectText::value(std::string_view key, const nlohmann::json& value) {
  this->key(key);
  append_value<Layer::top>(m_out, value, m_depth < 0 ? m_depth : m_depth + 1, BrokenText::replace);
}

void JsonObjectText::close() {
  if (!m_empty) new_line<Layer::top>(m_out, m_depth);
  m_out += '}';
}

void append_json_pretty_string_body(std::string& out, const nlohmann::json& value, int depth,
                                    BrokenText broken) {
  append_value<Layer::nested>(out, value, depth, broken);
}

}  // namespace korvella::core::view
