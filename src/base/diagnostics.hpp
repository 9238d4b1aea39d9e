#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace korvella {

// What of a text may reach a terminal or a prompt. Texts from the service, from
// another member or from a file could otherwise drive the terminal: an ESC or
// BEL starts a sequence that erases lines, moves the cursor or sets the window
// title, a CR returns to the start of the line to overwrite it, and a bidi
// override makes the line read in another order than its bytes. So every
// control character (C0, DEL, C1) and every bidi embedding, override and
// isolate (U+202A to U+202E, U+2066 to U+2069) is dropped; what followed an
// ESC stays and shows as plain text. A byte that is not UTF-8 becomes U+FFFD.
// The rest is kept as it is.

// One line: tabs and line breaks become one space each, so they still part
// words but cannot add lines of the text's choosing.
std::string printable_text(std::string_view text);

// A text of several lines (task details, descriptions, bodies): line feeds and
// tabs stay, a CR before a line feed goes, any other line break becomes a space.
std::string printable_lines(std::string_view text);

// Writes one error or warning line (the text, then a line break) on standard
// error, or on `err`, and flushes it. Every error and warning of the programs
// goes through here because their texts carry what the service sent.
void print_diagnostic(std::string_view line);
void print_diagnostic(std::ostream& err, std::string_view line);

}  // namespace korvella
