#pragma once

#include <optional>
#include <string_view>

namespace korvella {

// Whole numbers written as plain decimal text: an optional sign ('-' only for signed
// types), then one or more ASCII digits and nothing else. No blanks, no "0x", no
// octal reading of leading zeros, and no wrapping of a negative number into an
// unsigned type: anything else, or a value outside the type, is none.
// Defined for std::int32_t, std::int64_t, std::uint8_t, std::uint32_t, std::uint64_t.
template <class Int>
std::optional<Int> parse_decimal_integer(std::string_view text);

// A floating-point number in decimal notation: an optional sign, digits with or
// without a decimal point (".5" and "5." included), an optional exponent; or inf,
// infinity or nan in any letter case with an optional sign. Magnitudes beyond the
// double range read as infinity, tiny ones as zero.
std::optional<double> parse_decimal_float(std::string_view text);

}  // namespace korvella
