#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "json/dialect.hpp"
#include "json/read_error.hpp"

namespace korvella::json {

// A JSON number as the document wrote it: an integer without fraction or
// exponent that fits 64 bits (unsigned, or negative signed), else a float. "-0"
// and integers beyond 64 bits are floats.
struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// A pull reader over one whole document held in memory. It keeps the position,
// the nesting allowance and the first error; nothing else, so every read owns
// its reader and reads may run on any number of threads at once.
//
// Every reading call returns false on failure and leaves the error in the
// reader; the caller then returns false too, and the outermost caller takes the
// error with error(). Nothing reads on after a failure.
class Reader {
 public:
  static constexpr int k_eof = -1;
  static constexpr int k_nesting_allowance = 128;

  explicit Reader(std::string_view document, Dialect dialect = Dialect::records)
      : m_begin(document.data()),
        m_pos(document.data()),
        m_end(document.data() + document.size()),
        m_dialect(dialect) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Dialect dialect() const { return m_dialect; }

  // Skips the four whitespace bytes and returns the next byte (0..255) or k_eof.
  int peek() {
    while (m_pos < m_end) {
      unsigned char c = static_cast<unsigned char>(*m_pos);
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return c;
      ++m_pos;
    }
    return k_eof;
  }
  // Consumes the byte that peek() returned.
  void advance() { ++m_pos; }
  std::size_t offset() const { return static_cast<std::size_t>(m_pos - m_begin); }

  // Values, standing before one (whitespace allowed). Each fails with the
  // syntax error of what it finds, or with "invalid type" naming `expected` when
  // a well-formed value of another kind stands there.
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out, std::string_view expected = "a boolean");
  bool read_number(Number& out, std::string_view expected);
  // For optional values: consumes `null` when it stands next and says so in
  // was_null ("expected ident" for a misspelt literal).
  bool take_null(bool& was_null);

  // Objects and arrays. enter() follows a consumed opening bracket and spends
  // one level of the nesting allowance; leave() gives it back.
  bool enter();
  void leave() { ++m_allowance; }
  // After enter() on an array: true when an element stands next; false at the
  // closing bracket (consumed) or on failure (check failed()).
  bool next_element(bool& first);
  // After enter() on an object: true when a member's key was read (into key,
  // valid until the next read) and the whitespace after it skipped; false at
  // the closing brace (consumed) or on failure. The colon is left for colon().
  bool next_member(bool& first, std::string_view& key);
  bool colon();

  // Skips one whole well-formed value of any depth without building it and
  // without spending nesting allowance.
  bool skip_value();
  // The end of the document: only whitespace may follow the value.
  bool finish_document();

  // Errors. fail() places the error at the current position (just past what was
  // consumed); fail_at_next() just past the next byte (or at the end).
  bool fail(std::string message);
  bool fail_at_next(std::string message);
  bool fail_at(std::size_t offset, std::string message);
  // "invalid type: {found}, expected {expected}" for the value standing next,
  // which is read to describe it; a syntax error if it is malformed.
  bool fail_invalid_type(std::string_view expected);
  // The same for a number already read, which is not of the expected kind.
  bool fail_invalid_type(const Number& n, std::string_view expected);
  // "invalid value: integer `n`, expected {expected}" just past the number.
  bool fail_invalid_integer(const Number& n, std::string_view expected);
  // "EOF while parsing a value" and the like at the end of input, or "expected
  // value" for a byte that begins no value; for callers that met such a byte.
  bool fail_not_a_value();

  bool failed() const { return m_failed; }
  JsonReadError error() const;
  // The text messages show for a number ("integer `5`", "floating point `1.5`").
  std::string describe(const Number& n) const;

  // Low-level pieces shared with the value readers: read a string standing at
  // its opening quote, decoding only when it holds escapes (view points into the
  // document or into scratch space).
  bool scan_string(std::string_view& view);
  bool scan_number(Number& out);
  // Consumes the rest of a literal whose first letter was consumed.
  bool literal_rest(std::string_view rest);

 private:
  using Scratch = std::vector<char, WipingAllocator<char>>;
  bool scan_escape(Scratch& out);
  bool scan_unicode_escape(Scratch& out);
  bool scan_hex4(std::uint32_t& out);
  bool check_utf8();
  bool scan_float(const char* start, Number& out);
  bool skip_scalar(int c);

  const char* m_begin;
  const char* m_pos;
  const char* m_end;
  Dialect m_dialect;
  int m_allowance = k_nesting_allowance;
  // Decoded strings may be opened plaintext: the buffer wipes itself.
  Scratch m_scratch;
  bool m_failed = false;
  std::size_t m_error_offset = 0;
  std::string m_error_message;
};

}  // namespace korvella::json
