/*
 * Filters text for the terminal and writes diagnostics through that filter. Both public filters
 * run the same loop, which decodes one character at a time and keeps, replaces or drops it; the
 * layout decides only what happens to line feeds, tabs and a CR before a line feed. Diagnostics
 * use the one-line layout.
 */
#include "base/diagnostics.hpp"

#include <iostream>

#include "base/text.hpp"

namespace korvella {
namespace {

constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";

enum class Layout { one_line, lines };

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Line breaks and tabs still part words: kept as a space so the text stays readable.
bool is_spacing_control(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85;
}

// Printable ASCII needs no look at characters: most texts are all of it.
bool is_plain_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tabs and line feeds fail this test too, so texts with them go through the loop.
    if (byte < 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

std::string printable(std::string_view text, Layout layout) {
  if (is_plain_ascii(text)) return std::string(text);
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decode_utf8_front(text);
    if (!decoded) {
      shown += k_replacement_character;
      // Skips a single byte so that decoding can resume at the next one; each undecodable byte
      // gets its own replacement character.
      text.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code_point;
    const bool kept_as_is = layout == Layout::lines && (c == '\n' || c == '\t');
    // Matters only when c is a CR, which is one byte long, so text[1] is then the start of the
    // next character.
    const bool line_end_follows = text.size() > 1 && text[1] == '\n';
    if (kept_as_is) {
      shown += static_cast<char>(c);
    } else if (layout == Layout::lines && c == '\r' && line_end_follows) {
      // CR LF is one line break.
    } else if (is_spacing_control(c)) {
      // Has to come before the is_control test, which covers these characters as well and would
      // drop them, joining the words.
      shown += ' ';
    } else if (!is_control(c) && !is_bidi_control(c)) {
      shown += text.substr(0, decoded->length);
    }
    text.remove_prefix(decoded->length);
  }
  return shown;
}

}  // namespace

std::string printable_text(std::string_view text) { return printable(text, Layout::one_line); }

std::string printable_lines(std::string_view text) { return printable(text, Layout::lines); }

void print_diagnostic(std::string_view line) { print_diagnostic(std::cerr, line); }

void print_diagnostic(std::ostream& err, std::string_view line) {
  // The line break is written outside the filter, which would turn it into a space.
  err << printable_text(line) << '\n';
  err.flush();
}

}  // namespace korvella
