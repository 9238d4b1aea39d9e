/*
 * Checks that text bound for a terminal loses its control characters, while printable text,
 * multi-byte characters included, passes unchanged.
 */
#include "mcp/terminal_text.hpp"

#include <gtest/gtest.h>

namespace korvella::mcp {
namespace {

TEST(TerminalText, ControlCharactersGoAndBrokenBytesAreReplaced) {
  // Only the escape byte goes, so "[31m" stays as plain text. The literal after \x9b is split
  // because the 2 would otherwise be read as another hex digit, and the NUL row gives its length
  // of 8 because a C string would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"api error 500: plain", "api error 500: plain"},
      {"red \x1b[31mtext\x1b[0m", "red [31mtext[0m"},
      {"line\nbreak\r\tand\x7f", "linebreakand"},
      {"c1 \xc2\x9b" "2J and nbsp \xc2\xa0", "c1 2J and nbsp \xc2\xa0"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {"raw \x9b byte", "raw \xef\xbf\xbd byte"},
      {std::string("nul\0here", 8), "nulhere"},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(terminal_safe(text), safe) << text;
}

}  // namespace
}  // namespace korvella::mcp
