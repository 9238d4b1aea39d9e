#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvella {

// Columns a line of UTF-8 text takes on a terminal, counted as one per code
// point (the fixed texts that get wrapped hold no double-width characters).
std::size_t display_columns(std::string_view text);

// Where wrapped text goes: `width` columns in all (0: no wrapping at all), and
// the number of spaces that start every continuation line.
struct WrapColumns {
  std::size_t width = 0;
  std::size_t indent = 0;
};

// Appends one line of text (no line break in it) to `out`, whose last line
// already holds `column` columns, breaking at runs of spaces so that no line
// passes the width where a break can prevent it; the run a line breaks at is
// dropped and the continuation starts with the indent. A word too long for
// any line stands alone, unbroken. With a least indent, a word that would
// pass the width at the indent but fits the width on its own starts its line
// further left: at the least indent, or only as far left as it needs.
// Returns the column the last line ends at. Without a width the text is
// appended exactly as it is.
std::size_t append_wrapped(std::string& out, std::string_view text, std::size_t column, WrapColumns wrap,
                           std::optional<std::size_t> least_indent = std::nullopt);

// Appends one unit that must not be broken (a usage item such as
// "--project <PROJECT>"), after one space unless it starts the line; the space
// becomes a line break when the unit would pass the width.
std::size_t append_unit(std::string& out, std::string_view unit, std::size_t column, WrapColumns wrap);

}  // namespace korvella
