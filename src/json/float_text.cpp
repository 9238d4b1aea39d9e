/*
 * Turns a double into the text that error messages show, in either of the two dialects. float_text
 * settles NaN, infinities, zero and the sign, has shortest_decimal split the magnitude into digits
 * and exponent, and picks fixed_form or exponent_form by that exponent.
 */
#include "json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace korvella::json {
namespace {

// The shortest round-trip digits of |value| (no leading or trailing zeros) and
// the decimal exponent kk with 10^(kk-1) <= |value| < 10^kk.
struct Decimal {
  std::string digits;
  int kk = 0;
};

// For 1500.0 to_chars gives 1.5e+03, so the digits are 15 and kk is 3 + 1 = 4.
Decimal shortest_decimal(double magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  Decimal d;
  auto e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.kk = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return d;
}

std::string exponent_form(const Decimal& d, bool plus_sign) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  int exp = d.kk - 1;
  if (exp >= 0 && plus_sign) out += '+';
  out += std::to_string(exp);
  return out;
}

std::string fixed_form(const Decimal& d) {
  int length = static_cast<int>(d.digits.size());
  // Digits 15 give 0.015 with kk -1, 1500.0 with kk 4 and 1.5 with kk 1.
  if (d.kk <= 0) return "0." + std::string(static_cast<std::size_t>(-d.kk), '0') + d.digits;
  if (d.kk >= length) return d.digits + std::string(static_cast<std::size_t>(d.kk - length), '0') + ".0";
  return d.digits.substr(0, static_cast<std::size_t>(d.kk)) + "." +
         d.digits.substr(static_cast<std::size_t>(d.kk));
}

}  // namespace

std::string float_text(double value, Dialect dialect) {
  if (std::isnan(value)) return "NaN";
  // signbit also sees the sign of -0.0, which a comparison with zero would miss.
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isinf(value)) return sign + "inf";
  if (value == 0) return sign + "0.0";
  Decimal d = shortest_decimal(std::fabs(value));
  // 1e16 has kk 17: exponent form for records, still fixed for arguments.
  bool fixed = dialect == Dialect::records ? (d.kk > -5 && d.kk <= 16) : (d.kk > -6 && d.kk <= 21);
  return sign + (fixed ? fixed_form(d) : exponent_form(d, dialect == Dialect::arguments));
}

}  // namespace korvella::json
