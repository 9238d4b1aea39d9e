#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace korvella {

// The text as it may reach a terminal: tabs and line breaks become one space
// each, every other control character (C0, DEL, C1) is dropped and a byte that
// is not UTF-8 becomes U+FFFD; the rest is kept as it is.
std::string printable_text(std::string_view text);

// Writes one error or warning line (the text, then a line break) on standard
// error, or on `err`, and flushes it. Every error and warning of the programs
// goes through here because their texts carry what the service sent: an ESC or
// BEL in an error body would otherwise drive the terminal, a CR would overwrite
// what is shown, and a line feed would add lines of the service's choosing.
void print_diagnostic(std::string_view line);
void print_diagnostic(std::ostream& err, std::string_view line);

}  // namespace korvella
