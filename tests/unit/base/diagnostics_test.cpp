#include "base/diagnostics.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace korvella {
namespace {

using namespace std::string_literals;

TEST(PrintableText, TakesOutWhatWouldDriveTheTerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string printable;
  };
  const Case cases[] = {
      {"plain text and non-ASCII letters stay", "api error 500: d\xC3\xA9j\xC3\xA0 vu \xE2\x80\xA6",
       "api error 500: d\xC3\xA9j\xC3\xA0 vu \xE2\x80\xA6"},
      {"an escape sequence loses its ESC", "a\x1B[2J\x1B]0;title\x07z", "a[2J]0;titlez"},
      {"line breaks and tabs part words with a space", "one\r\ntwo\tthree\n", "one  two three "},
      {"a carriage return cannot overwrite the line", "ok\rforged", "ok forged"},
      {"NUL, DEL and the C1 controls (CSI among them) are dropped",
       "a\0b\x7F"
       "c\xC2\x9B"
       "31md\xC2\x85"
       "e"s,
       "abc31md e"},
      {"bytes that are not UTF-8 show as U+FFFD", "x\x9B\xFFy", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},
      {"a sequence cut at the end shows as U+FFFD", "x\xE2\x80", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.printable) << c.name;
}

TEST(PrintDiagnostic, WritesOneCleanLine) {
  std::ostringstream err;
  print_diagnostic(err, "korvella: api error 502: \x1B[31mred\nkorvella: forged line");
  EXPECT_EQ(err.str(), "korvella: api error 502: [31mred korvella: forged line\n");
}

}  // namespace
}  // namespace korvella
