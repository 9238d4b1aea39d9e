#include "base/word_wrap.hpp"

#include <algorithm>

namespace korvella {
namespace {

void break_line(std::string& out, std::size_t indent) {
  out += '\n';
  out.append(indent, ' ');
}

bool fits(std::size_t column, std::size_t gap, std::string_view word, WrapColumns wrap) {
  return column + gap + display_columns(word) <= wrap.width;
}

// A deep hanging indent leaves a long word no room: it moves left rather than
// pass the terminal's edge, where the width can hold it at all.
std::size_t continuation_indent(std::string_view word, WrapColumns wrap, std::optional<std::size_t> least) {
  const std::size_t columns = display_columns(word);
  if (!least || wrap.indent + columns <= wrap.width || columns > wrap.width) return wrap.indent;
  return std::min(*least, wrap.width - columns);
}

}  // namespace

std::size_t display_columns(std::string_view text) {
  // Continuation bytes (10xxxxxx) belong to the code point before them.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t append_wrapped(std::string& out, std::string_view text, std::size_t column, WrapColumns wrap,
                           std::optional<std::size_t> least_indent) {
  if (wrap.width == 0) {
    out.append(text);
    return column + display_columns(text);
  }
  // Spaces before the first word are the line's own indentation, never a break.
  const std::size_t lead = std::min(text.find_first_not_of(' '), text.size());
  out.append(text.substr(0, lead));
  column += lead;
  text.remove_prefix(lead);
  bool line_has_word = false;
  while (!text.empty()) {
    const std::size_t gap = line_has_word ? std::min(text.find_first_not_of(' '), text.size()) : 0;
    const std::string_view rest = text.substr(gap);
    const std::string_view word = rest.substr(0, std::min(rest.find(' '), rest.size()));
    if (word.empty()) {  // spaces at the end of the text stay as they were
      out.append(text);
      return column + text.size();
    }
    if (line_has_word && !fits(column, gap, word, wrap)) {
      column = continuation_indent(word, wrap, least_indent);
      break_line(out, column);
    } else {
      out.append(text.substr(0, gap));
      column += gap;
    }
    out.append(word);
    column += display_columns(word);
    line_has_word = true;
    text = rest.substr(word.size());
  }
  return column;
}

std::size_t append_unit(std::string& out, std::string_view unit, std::size_t column, WrapColumns wrap) {
  if (wrap.width != 0 && column > wrap.indent && !fits(column, 1, unit, wrap)) {
    break_line(out, wrap.indent);
    column = wrap.indent;
  } else {
    out += ' ';
    ++column;
  }
  out.append(unit);
  return column + display_columns(unit);
}

}  // namespace korvella
