/*
 * Walks the text from front to back by decoded code point, copying the bytes of those that are not
 * controls.
 */
#include "mcp/terminal_text.hpp"

#include "base/text.hpp"

namespace korvella::mcp {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string terminal_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (auto c = decode_utf8_front(text)) {
      if (!is_control(c->code_point)) out.append(text.substr(0, c->length));
      text.remove_prefix(c->length);
    } else {
      out.append("\xEF\xBF\xBD");
      // Only one byte goes, so decoding resumes at the very next one.
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace korvella::mcp
