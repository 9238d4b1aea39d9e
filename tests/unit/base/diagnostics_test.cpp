/*
 * Checks the filters that take terminal control out of text before it is shown. The one-line form
 * turns line breaks and tabs into spaces, the multi-line form keeps line feeds and tabs, and both
 * drop escape and bidi controls and show malformed UTF-8 as U+FFFD. print_diagnostic writes the
 * one-line form and adds the closing line feed.
 */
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
  // CR and LF each become a space, hence the two spaces after "one". Some literals are split
  // because a hex escape swallows every hex digit that follows it, and the s suffix keeps the text
  // going past an embedded NUL.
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
      {"bidi embeddings, overrides and isolates are dropped, their neighbours kept",
       "a\u202Ab\u202Ec\u2066d\u2069e\u2029f\u200Fg\u2067", "abcde\u2029f\u200Fg"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.printable) << c.name;
}

// A text of several lines keeps its line feeds and tabs, and only those: the
// same hostile bytes as above lose the rest.
TEST(PrintableLines, KeepsLineFeedsAndTabsOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::string printable;
  };
  // Unlike the one-line form, CR LF collapses into a single line feed here, while a CR on its own
  // still becomes a space.
  const Case cases[] = {
      {"line feeds and tabs stay", "one\n\ttwo\n\nthree\n", "one\n\ttwo\n\nthree\n"},
      {"CR LF is one line feed", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"a CR alone cannot return to overwrite the line", "ok\rforged", "ok forged"},
      {"other line breaks part words with a space", "a\vb\fc\xC2\x85z", "a b c z"},
      {"escape sequences lose their ESC, controls and bidi overrides go",
       "a\x1B[2K\x1B]0;title\x07\x7F\xC2\x9B[1m\u202Eb\u2066\n\x00z"s, "a[2K]0;title[1mb\nz"},
      {"bytes that are not UTF-8 show as U+FFFD", "x\xFF\ny", "x\xEF\xBF\xBD\ny"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_lines(c.text), c.printable) << c.name;
}

TEST(PrintDiagnostic, WritesOneCleanLine) {
  std::ostringstream err;
  // Only the ESC goes, so "[31m" remains as plain text. The inner line feed becomes a space, which
  // keeps the second half from posing as a message of its own.
  print_diagnostic(err, "korvella: api error 502: \x1B[31mred\nkorvella: forged line");
  EXPECT_EQ(err.str(), "korvella: api error 502: [31mred korvella: forged line\n");
}

}  // namespace
}  // namespace korvella
