#include "base/diagnostics.hpp"

#include <iostream>

#include "base/text.hpp"

namespace korvella {
namespace {

constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Line breaks and tabs still part words: kept as a space so the text stays readable.
bool is_spacing_control(char32_t c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85;
}

}  // namespace

std::string printable_text(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decode_utf8_front(text);
    if (!decoded) {
      printable += k_replacement_character;
      text.remove_prefix(1);
      continue;
    }
    if (is_spacing_control(decoded->code_point))
      printable += ' ';
    else if (!is_control(decoded->code_point))
      printable += text.substr(0, decoded->length);
    text.remove_prefix(decoded->length);
  }
  return printable;
}

void print_diagnostic(std::string_view line) { print_diagnostic(std::cerr, line); }

void print_diagnostic(std::ostream& err, std::string_view line) {
  err << printable_text(line) << '\n';
  err.flush();
}

}  // namespace korvella
