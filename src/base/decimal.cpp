/*
 * Reads numbers from text under a strict grammar, with no result for anything outside it. Integers
 * are checked and accumulated here, digit by digit, against the limit of the target type.
 * Floating-point text is only checked here against the grammar, and strtod then does the
 * conversion.
 */
#include "base/decimal.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

namespace korvella {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t n = 0;
  while (from + n < text.size() && is_digit(text[from + n])) ++n;
  return n;
}

// Only `a` is lowered, so `b` must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Accepts exactly the decimal grammar; strtod alone would also take hex floats,
// "nan(...)" and leading blanks.
bool is_decimal_float_text(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view word = text.substr(i);
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity") ||
      equals_ignoring_case(word, "nan")) {
    return true;
  }
  const std::size_t whole = count_digits(text, i);
  i += whole;
  std::size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    fraction = count_digits(text, i + 1);
    // Steps over the point even when no digit follows: "5." has whole 1 and fraction 0 and ends at
    // index 2.
    i += 1 + fraction;
  }
  // At least one digit is needed on either side of the point, which refuses "", "+", "." and
  // ".e5".
  if (whole + fraction == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent = count_digits(text, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  // Anything left over, such as a trailing blank or a second point, makes the text invalid.
  return i == text.size();
}

}  // namespace

template <class Int>
std::optional<Int> parse_decimal_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    if (negative && !std::is_signed_v<Int>) return std::nullopt;
    text.remove_prefix(1);
  }
  // Refuses a sign with nothing after it, and also a second sign, since that is not a digit.
  if (text.empty() || count_digits(text, 0) != text.size()) return std::nullopt;

  // The magnitude limit: the type's maximum, or one more for the negative minimum.
  using U = std::make_unsigned_t<Int>;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so magnitude cannot overflow. For std::uint8_t the limit is 255:
    // after "25" a 5 gives (255 - 5) / 10 = 25 and passes, while a 6 gives 24 and is refused.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<Int>(magnitude);
  // Negates in the unsigned type because the minimum has no positive counterpart: 2147483648 does
  // not fit std::int32_t, yet 0 - 2147483648 wraps to the bits of -2147483648.
  return static_cast<Int>(static_cast<U>(0) - static_cast<U>(magnitude));
}

// The template's body is visible in this source file alone, so another integer type needs its own
// line here to link.
template std::optional<std::int32_t> parse_decimal_integer<std::int32_t>(std::string_view);
template std::optional<std::int64_t> parse_decimal_integer<std::int64_t>(std::string_view);
template std::optional<std::uint8_t> parse_decimal_integer<std::uint8_t>(std::string_view);
template std::optional<std::uint32_t> parse_decimal_integer<std::uint32_t>(std::string_view);
template std::optional<std::uint64_t> parse_decimal_integer<std::uint64_t>(std::string_view);

std::optional<double> parse_decimal_float(std::string_view text) {
  if (!is_decimal_float_text(text)) return std::nullopt;
  // The program never switches the C locale, so strtod reads '.' as the point.
  const std::string copy(text);
  // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace korvella
