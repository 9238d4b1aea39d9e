/*
 * Scans JSON text held in memory in one forward pass and checks its grammar on the way. The typed
 * reads look at the next byte and hand over to the string, number or literal scanners, while
 * next_element, next_member and colon lead a caller through lists and objects. Strings with
 * escapes are decoded into one shared buffer, m_scratch, so a scanned view is to be used or copied
 * before the next scan. The first failure is kept as an offset and a message, which error() turns
 * into line and column.
 */
#include "json/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "json/float_text.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvella::json {
namespace {

// Multiplying k_ones by a byte value copies it into all eight bytes: k_ones * 0x22 is
// 0x2222222222222222.
constexpr std::uint64_t k_ones = 0x0101010101010101ULL;
constexpr std::uint64_t k_highs = 0x8080808080808080ULL;

// Subtracting one makes a zero byte borrow and set its top bit; ~v drops bytes whose top bit was
// set before. A borrow can also mark a 0x01 above a zero byte, so the result says whether there is
// a zero byte, not where.
constexpr bool has_zero_byte(std::uint64_t v) { return ((v - k_ones) & ~v & k_highs) != 0; }

// True when one of eight string bytes needs a closer look: a quote, a
// backslash, a control byte or the start of a multi-byte character.
constexpr bool has_special_byte(std::uint64_t w) {
  // XOR turns the byte looked for into zero. The last term finds control bytes: 0x0A - 0x20
  // borrows and sets the top bit, 0x41 - 0x20 = 0x21 does not.
  return (w & k_highs) != 0 || has_zero_byte(w ^ (k_ones * '"')) || has_zero_byte(w ^ (k_ones * '\\')) ||
         ((w - k_ones * 0x20) & ~w & k_highs) != 0;
}

// Must name the same bytes as the word and vector tests, since which of them sees a byte depends
// on its place in the run.
constexpr bool is_special_byte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// The first byte from p on that a string cannot hold as it stands (see
// has_special_byte), or end. Sealed content makes most of a page's bytes long
// runs of base64 between two quotes: sixteen bytes are looked at together, and
// the special one is found by its bit rather than byte by byte.
const char* find_special_byte(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // An unsigned "at most 0x1F" test: the minimum leaves 0x0A as it is, so it compares equal, but
    // turns 0x41 into 0x1F.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    // The sign bits of v are the bytes of 0x80 and above.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits) | _mm_movemask_epi8(v));
    // Bit i of the mask stands for byte i, so the count of trailing zero bits is the distance to
    // the first special byte.
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // p stays at the start of these eight bytes; the byte loop below finds the exact one, and also
    // covers a tail shorter than eight.
    if (has_special_byte(w)) break;
    p += 8;
  }
  while (p < end && !is_special_byte(static_cast<unsigned char>(*p))) ++p;
  return p;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to 0x10FFFF that is not a surrogate, as scan_unicode_escape ensures.
// 0x1F600 becomes F0 9F 98 80.
template <class Out>
void append_utf8(Out& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A string as messages quote it: between double quotes, with quotes,
// backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  out += '"';
  return out;
}

constexpr const char* k_eof_string = "EOF while parsing a string";
constexpr const char* k_invalid_number = "invalid number";
constexpr const char* k_lone_surrogate = "lone leading surrogate in hex escape";
constexpr const char* k_control_in_string =
    "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// ---- errors ----

bool Reader::fail_at(std::size_t offset, std::string message) {
  // The first error wins, so a later failure on the way out cannot hide the cause. The result is
  // false in either case, which lets callers return the call itself.
  if (!m_failed) {
    m_failed = true;
    m_error_offset = offset;
    m_error_message = std::move(message);
  }
  return false;
}

bool Reader::fail(std::string message) { return fail_at(offset(), std::move(message)); }

bool Reader::fail_at_next(std::string message) {
  std::size_t size = static_cast<std::size_t>(m_end - m_begin);
  // Counts the offending byte as read, so the column points at it: for the x in [1x the offset is
  // 2 and the column 3. At the end of the text there is no such byte, hence the limit.
  return fail_at(std::min(offset() + 1, size), std::move(message));
}

bool Reader::fail_not_a_value() {
  if (peek() == k_eof) return fail("EOF while parsing a value");
  return fail_at_next("expected value");
}

JsonReadError Reader::error() const {
  JsonReadError e;
  e.message = m_error_message;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < m_error_offset; ++i) {
    if (m_begin[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = m_error_offset - line_start;
  return e;
}

std::string Reader::describe(const Number& n) const {
  switch (n.kind) {
    case Number::Kind::unsigned_integer:
      return fmt::format("integer `{}`", n.u);
    case Number::Kind::negative_integer:
      return fmt::format("integer `{}`", n.i);
    case Number::Kind::floating:
      return fmt::format("floating point `{}`", float_text(n.f, m_dialect));
  }
  return {};
}

bool Reader::fail_invalid_type(std::string_view expected) {
  int c = peek();
  // Lists and objects are reported at their opening bracket without being read. A scalar is
  // scanned first, so that the message can show it and the position falls after it; if it is
  // malformed, its own syntax error is reported instead.
  std::size_t before = offset();
  std::string found;
  switch (c) {
    case k_eof:
      return fail("EOF while parsing a value");
    case '[':
      return fail_at(before, fmt::format("invalid type: sequence, expected {}", expected));
    case '{':
      return fail_at(before, fmt::format("invalid type: map, expected {}", expected));
    case 'n':
      advance();
      if (!literal_rest("ull")) return false;
      found = "null";
      break;
    case 't':
      advance();
      if (!literal_rest("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      advance();
      if (!literal_rest("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string_view text;
      if (!scan_string(text)) return false;
      // Copied into the message at once, because text may view m_scratch.
      found = "string " + quoted(text);
      break;
    }
    default: {
      if (c != '-' && !is_digit(c)) return fail_at_next("expected value");
      Number n;
      if (!scan_number(n)) return false;
      found = describe(n);
    }
  }
  return fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool Reader::fail_invalid_type(const Number& n, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(n), expected));
}

bool Reader::fail_invalid_integer(const Number& n, std::string_view expected) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(n), expected));
}

// ---- literals, strings, numbers ----

bool Reader::literal_rest(std::string_view rest) {
  // The caller has consumed the first letter. What follows the word is not looked at here: in
  // nullx the x is left for the next step to refuse.
  for (char expected : rest) {
    if (m_pos == m_end) return fail("EOF while parsing a value");
    if (*m_pos != expected) return fail_at_next("expected ident");
    ++m_pos;
  }
  return true;
}

bool Reader::take_null(bool& was_null) {
  was_null = false;
  // True with was_null false means that nothing was consumed and the value is still to be read.
  // The end of the text also takes this way, and the read that follows reports it.
  if (peek() != 'n') return true;
  advance();
  if (!literal_rest("ull")) return false;
  was_null = true;
  return true;
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (peek() != '"') return fail_invalid_type(expected);
  std::string_view view;
  if (!scan_string(view)) return false;
  // The view may lie in m_scratch, which the next escaped string overwrites, so the text is
  // copied.
  out.assign(view.data(), view.size());
  return true;
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  int c = peek();
  if (c == 't') {
    advance();
    // Set before the rest of the word is checked, so out counts only when the result is true.
    out = true;
    return literal_rest("rue");
  }
  if (c == 'f') {
    advance();
    out = false;
    return literal_rest("alse");
  }
  return fail_invalid_type(expected);
}

bool Reader::read_number(Number& out, std::string_view expected) {
  int c = peek();
  if (c != '-' && !is_digit(c)) return fail_invalid_type(expected);
  return scan_number(out);
}

// Expects m_pos on the opening quote. Without escapes the view points into the input and nothing
// is copied; from the first backslash on, the text is gathered in m_scratch and the view points
// there.
bool Reader::scan_string(std::string_view& view) {
  ++m_pos;  // the opening quote
  const char* start = m_pos;
  for (;;) {
    m_pos = find_special_byte(m_pos, m_end);
    if (m_pos == m_end) return fail(k_eof_string);
    auto c = static_cast<unsigned char>(*m_pos);
    if (c == '"') {
      view = std::string_view(start, static_cast<std::size_t>(m_pos - start));
      ++m_pos;
      return true;
    }
    // m_pos stays on the backslash, so the second loop starts with an empty run and handles this
    // escape first.
    if (c == '\\') break;
    if (c < 0x20) return fail_at_next(k_control_in_string);
    if (!check_utf8()) return false;
  }
  // Escapes: decode from here on into scratch space, plain runs copied whole.
  m_scratch.assign(start, m_pos);
  for (;;) {
    const char* run = m_pos;
    m_pos = find_special_byte(m_pos, m_end);
    m_scratch.insert(m_scratch.end(), run, m_pos);
    if (m_pos == m_end) return fail(k_eof_string);
    auto c = static_cast<unsigned char>(*m_pos);
    if (c == '"') {
      ++m_pos;
      view = std::string_view(m_scratch.data(), m_scratch.size());
      return true;
    }
    if (c == '\\') {
      ++m_pos;
      if (!scan_escape(m_scratch)) return false;
    } else if (c < 0x20) {
      return fail_at_next(k_control_in_string);
    } else {
      const char* seq = m_pos;
      // Moves m_pos past the whole character, whose bytes are then copied from seq.
      if (!check_utf8()) return false;
      m_scratch.insert(m_scratch.end(), seq, m_pos);
    }
  }
}

bool Reader::scan_escape(Scratch& out) {
  if (m_pos == m_end) return fail(k_eof_string);
  char c = *m_pos++;
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      return scan_unicode_escape(out);
    default:
      // The bad letter is already consumed, so plain fail() puts the column on it.
      return fail("invalid escape");
  }
}

bool Reader::scan_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (m_pos == m_end) return fail(k_eof_string);
    int h = hex_value(static_cast<unsigned char>(*m_pos));
    if (h < 0) return fail_at_next("unexpected end of hex escape");
    // The digits 00e9 build up 0, 0, 14 and then 14 * 16 + 9 = 233.
    out = out * 16 + static_cast<std::uint32_t>(h);
    ++m_pos;
  }
  return true;
}

bool Reader::scan_unicode_escape(Scratch& out) {
  std::uint32_t cp;
  if (!scan_hex4(cp)) return false;
  // A low surrogate means something only after a high one, which the branch below reads together
  // with it.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(k_lone_surrogate);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (m_end - m_pos < 2) {
      // A text that stops here, or right after a backslash, could still have gone on to the second
      // half, so it counts as cut short; another byte shows that no second half follows.
      if (m_pos == m_end || *m_pos == '\\')
        return fail_at(static_cast<std::size_t>(m_end - m_begin), k_eof_string);
      return fail(k_lone_surrogate);
    }
    if (m_pos[0] != '\\' || m_pos[1] != 'u') return fail(k_lone_surrogate);
    m_pos += 2;
    std::uint32_t low;
    if (!scan_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(k_lone_surrogate);
    // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return true;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool Reader::check_utf8() {
  auto lead = static_cast<unsigned char>(*m_pos);
  int length = 0;
  // The bounds for the next byte. The lead narrows them for the second byte only: E0 80 would be
  // overlong, ED A0 would start a surrogate, and F4 90 would pass U+10FFFF. The loop then widens
  // them again.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes without a lead, C0 and C1, which could only start overlong forms, and F5
    // and above.
    return fail_at_next("invalid unicode code point");
  }
  for (int i = 1; i < length; ++i) {
    if (m_pos + i >= m_end) return fail_at(static_cast<std::size_t>(m_end - m_begin), k_eof_string);
    auto b = static_cast<unsigned char>(m_pos[i]);
    if (b < low || b > high)
      return fail_at(offset() + static_cast<std::size_t>(i) + 1, "invalid unicode code point");
    low = 0x80;
    high = 0xBF;
  }
  m_pos += length;
  return true;
}

// Expects m_pos on a minus sign or a digit. Whole numbers that fit 64 bits stay exact; others
// become floats.
bool Reader::scan_number(Number& out) {
  const char* start = m_pos;
  bool negative = false;
  if (*m_pos == '-') {
    negative = true;
    ++m_pos;
  }
  if (m_pos == m_end) return fail(k_invalid_number);
  std::uint64_t value = 0;
  bool too_long = false;
  if (*m_pos == '0') {
    ++m_pos;
    // No leading zeros: 01 fails at the 1.
    if (m_pos < m_end && is_digit(*m_pos)) return fail_at_next(k_invalid_number);
  } else if (is_digit(*m_pos)) {
    while (m_pos < m_end && is_digit(*m_pos)) {
      auto digit = static_cast<std::uint64_t>(*m_pos - '0');
      // Tests before multiplying, so that the wrap is noticed: after 1844674407370955161 a 5 still
      // fits, giving 2^64 - 1, and a 6 does not. The loop goes on to find the end of the digits,
      // and the wrapped value is not used.
      if (value > (UINT64_MAX - digit) / 10) too_long = true;
      value = value * 10 + digit;
      ++m_pos;
    }
  } else {
    return fail_at_next(k_invalid_number);
  }
  if (m_pos < m_end && (*m_pos == '.' || *m_pos == 'e' || *m_pos == 'E')) return scan_float(start, out);
  // -0 becomes a float because an integer would lose its sign. The lowest integer is -2^63, so a
  // magnitude of exactly 2^63 still passes.
  if (too_long || (negative && (value == 0 || value > (std::uint64_t{1} << 63))))
    return scan_float(start, out);
  if (!negative) {
    out.kind = Number::Kind::unsigned_integer;
    out.u = value;
  } else {
    out.kind = Number::Kind::negative_integer;
    // Negated while unsigned, as 2^63 has no positive std::int64_t to negate.
    out.i = static_cast<std::int64_t>(0 - value);
  }
  return true;
}

// Continues a number whose integer part was scanned (or is beyond 64 bits) as a
// float; start points at its first byte.
bool Reader::scan_float(const char* start, Number& out) {
  if (m_pos < m_end && *m_pos == '.') {
    ++m_pos;
    // JSON wants a digit after the point, but from_chars would accept "1." as well, so the grammar
    // is checked by hand.
    if (m_pos == m_end || !is_digit(*m_pos)) return fail_at_next(k_invalid_number);
    while (m_pos < m_end && is_digit(*m_pos)) ++m_pos;
  }
  if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
    ++m_pos;
    if (m_pos < m_end && (*m_pos == '+' || *m_pos == '-')) ++m_pos;
    if (m_pos == m_end || !is_digit(*m_pos)) return fail_at_next(k_invalid_number);
    while (m_pos < m_end && is_digit(*m_pos)) ++m_pos;
  }
  out.kind = Number::Kind::floating;
  // Parses again from the first byte, so sign and integer digits are included whatever value
  // scan_number reached.
  auto res = std::from_chars(start, m_pos, out.f);
  if (res.ec == std::errc::result_out_of_range) {
    // Either beyond the largest double or below the smallest: strtod tells
    // which; a vanishing number is zero, a huge one an error.
    std::string text(start, m_pos);
    double v = std::strtod(text.c_str(), nullptr);
    if (std::isinf(v)) return fail("number out of range");
    out.f = v;
  } else if (res.ec != std::errc() || res.ptr != m_pos) {
    return fail(k_invalid_number);
  }
  if (std::isinf(out.f)) return fail("number out of range");
  return true;
}

// ---- containers ----

bool Reader::enter() {
  // The last unit is never spent: an allowance of 3 lets two containers be open at once and
  // refuses the third. Codecs consume the bracket before calling this, so the error falls just
  // after it.
  if (m_allowance == 1) return fail("recursion limit exceeded");
  --m_allowance;
  return true;
}

// Start a list with first set to true, after consuming its opening bracket. True means an element
// follows. False means either that the closing bracket was consumed or that reading failed, so the
// caller has to ask failed() to tell them apart.
bool Reader::next_element(bool& first) {
  int c = peek();
  if (first) {
    first = false;
    if (c == ']') {
      advance();
      return false;
    }
    if (c == k_eof) return fail("EOF while parsing a list");
    return true;
  }
  if (c == ',') {
    advance();
    c = peek();
    // A closing bracket is accepted in place of the first element or after an element, but not
    // after a comma.
    if (c == ']') return fail_at_next("trailing comma");
    if (c == k_eof) return fail("EOF while parsing a value");
    return true;
  }
  if (c == ']') {
    advance();
    return false;
  }
  if (c == k_eof) return fail("EOF while parsing a list");
  return fail_at_next("expected `,` or `]`");
}

// The object counterpart of next_element, with the same two meanings of false. On true the key is
// scanned and colon() comes next. The key may view m_scratch, so it must be used or copied before
// the value is read.
bool Reader::next_member(bool& first, std::string_view& key) {
  int c = peek();
  if (first) {
    first = false;
    if (c == '}') {
      advance();
      return false;
    }
    if (c == k_eof) return fail("EOF while parsing an object");
    if (c != '"') return fail_at_next("key must be a string");
  } else if (c == ',') {
    advance();
    c = peek();
    if (c == '}') return fail_at_next("trailing comma");
    if (c == k_eof) return fail("EOF while parsing a value");
    if (c != '"') return fail_at_next("key must be a string");
  } else if (c == '}') {
    advance();
    return false;
  } else if (c == k_eof) {
    return fail("EOF while parsing an object");
  } else {
    return fail_at_next("expected `,` or `}`");
  }
  if (!scan_string(key)) return false;
  peek();
  return true;
}

bool Reader::colon() {
  int c = peek();
  if (c == ':') {
    advance();
    return true;
  }
  if (c == k_eof) return fail("EOF while parsing an object");
  return fail_at_next("expected `:`");
}

bool Reader::skip_scalar(int c) {
  switch (c) {
    case '"': {
      std::string_view ignored;
      // Skipped strings and numbers go through the full scanners, so bad escapes, broken UTF-8 and
      // numbers out of range still fail in values nobody keeps.
      return scan_string(ignored);
    }
    case 't':
      advance();
      return literal_rest("rue");
    case 'f':
      advance();
      return literal_rest("alse");
    case 'n':
      advance();
      return literal_rest("ull");
    default: {
      if (c != '-' && !is_digit(c)) return fail_not_a_value();
      Number ignored;
      return scan_number(ignored);
    }
  }
}

// Iterative, with its own stack of open brackets, so that a value nested far
// deeper than any record may be skipped without recursion.
bool Reader::skip_value() {
  // Holds one bracket for each open container and does not touch the allowance. In [1,{"a":2}] it
  // grows to "[" and then "[{"; after the 2 both closing brackets are consumed in the inner loop,
  // which empties it and ends the skip.
  std::string open;
  for (;;) {
    int c = peek();
    if (c == '[') {
      advance();
      bool first = true;
      if (next_element(first)) {
        open.push_back('[');
        continue;
      }
      // Not failed means an empty list, which is a complete value and was never pushed.
      if (failed()) return false;
    } else if (c == '{') {
      advance();
      bool first = true;
      std::string_view key;
      if (next_member(first, key)) {
        if (!colon()) return false;
        open.push_back('{');
        continue;
      }
      if (failed()) return false;
    } else if (!skip_scalar(c)) {
      return false;
    }
    // One value is complete: close what it completes, up to the next value.
    for (;;) {
      if (open.empty()) return true;
      // This container already holds a value, so a comma or its closing bracket must come next.
      bool first = false;
      if (open.back() == '[') {
        if (next_element(first)) break;
      } else {
        std::string_view key;
        if (next_member(first, key)) {
          if (!colon()) return false;
          break;
        }
      }
      if (failed()) return false;
      open.pop_back();
    }
  }
}

// Call after the outermost value: its read stops right behind it, so only this check refuses the x
// in {}x, at column 3.
bool Reader::finish_document() {
  if (peek() == k_eof) return true;
  return fail_at_next("trailing characters");
}

}  // namespace korvella::json
