/*
 * Checks the JSON reader on whole documents, comparing either "ok" or the exact error text with
 * its line and column. Documents are read in two ways: into nlohmann::json, which keeps every
 * value, and into Holder, whose single known key makes the reader skip the rest. Skipped values
 * must obey the same syntax as kept ones, but the nesting limit applies to kept ones alone.
 * Further tests move awkward bytes through strings of many lengths and check how numbers are
 * typed.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "support/json_outcome.hpp"

namespace korvella::json {
namespace {

// A small record whose unknown keys send their values through the skipper.
struct Holder {
  std::string id;
};
// Overloading on Tag<Holder> ties the record to its fields. The table is returned by reference, so
// it has to be static.
const RecordTable& record_table(Tag<Holder>) {
  static constexpr FieldSpec fields[] = {field<&Holder::id>("id", Presence::required)};
  static constexpr RecordTable table{"Holder", fields};
  return table;
}

using korvella::testing::read_text;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// expected is "ok" or the full message with its position.
struct Case {
  std::string document;
  std::string expected;
};

// Every syntax message, with its position: just past the byte that showed the
// fault, or the end of the document.
TEST(Reader, SyntaxErrorsAndTheirPositions) {
  // Input that stops early reports the count of bytes on its last line: "[1," gives column 3. A
  // wrong byte reports its own place: the 2 in "[1 2]" is byte 4. A number cut short is an invalid
  // number, not an early end. A bad UTF-8 sequence is placed at the byte that rules it out: C0 can
  // never start one, so column 2, while ED is fine until A0 follows, so column 3. A surrogate
  // followed by an ordinary escape is judged after that escape has been read, hence column 13.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[tru ]", "expected ident at line 1 column 5"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {"[1,}", "expected value at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1 , }", "trailing comma at line 1 column 10"},
      {"[1] 2", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
      // No byte but the four whitespace bytes is whitespace.
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{}\xEF\xBB\xBF", "trailing characters at line 1 column 3"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xC2\xA0 1", "expected value at line 1 column 1"},
      // Columns count bytes; lines count line feeds only.
      {"[\"\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 7"},
      {"[\"\xC3\xA9\",\r\n \"\xC3\xBC\" x]", "expected `,` or `]` at line 2 column 7"},
      {"[1,\r2 x]", "expected `,` or `]` at line 1 column 7"},
      {"[\n\n  1,\n  ]", "trailing comma at line 4 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<nlohmann::json>(c.document), c.expected) << c.document;
}

TEST(Reader, SkippedValuesFollowTheSameSyntax) {
  // A value nobody keeps is still checked in full, even for number range: in the 1e999 case the
  // last digit is byte 11. Documents without an id report the syntax fault, as it is met before
  // the record is complete.
  const Case cases[] = {
      {R"({"id":"a","zz":})", "expected value at line 1 column 16"},
      {R"({"zz":[1,],"id":"a"})", "trailing comma at line 1 column 10"},
      {R"({"zz":{"a" 1},"id":"a"})", "expected `:` at line 1 column 12"},
      {R"({"zz":"\q","id":"a"})", "invalid escape at line 1 column 9"},
      {R"({"zz":1e999,"id":"a"})", "number out of range at line 1 column 11"},
      {R"({"zz":[{"a":[tru]}],"id":"a"})", "expected ident at line 1 column 17"},
      {R"({"zz":[1,2)", "EOF while parsing a list at line 1 column 10"},
      {R"({"zz":{"a":1)", "EOF while parsing an object at line 1 column 12"},
      {R"({"zz":[{"a":1},{"b":[null,true,false,-0.5e-3,"\u00e9\ud83d\ude00"]}],"id":"a"})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Holder>(c.document), c.expected) << c.document;
}

TEST(Reader, NestingAllowanceCountsEveryArrayAndObjectRead) {
  // 127 levels pass and the bracket that opens level 128 is refused, at its own column.
  EXPECT_EQ(read_text<nlohmann::json>(repeat("[", 127) + repeat("]", 127)), "ok");
  EXPECT_EQ(read_text<nlohmann::json>(repeat("[", 128) + repeat("]", 128)),
            "recursion limit exceeded at line 1 column 128");
  // Each level is written in 5 bytes, so the brace that opens level 128 follows 127 * 5 = 635
  // bytes and sits at column 636.
  EXPECT_EQ(read_text<nlohmann::json>(repeat("{\"a\":", 128) + "1" + repeat("}", 128)),
            "recursion limit exceeded at line 1 column 636");
}

TEST(Reader, SkippingIsNotBoundByTheAllowance) {
  // Each repeat opens an array and an object, so the larger case nests 200000 levels. A skipper
  // that called itself once per level could run out of stack here.
  for (int depth : {200, 100000}) {
    std::string deep = repeat("[{\"k\":", depth) + "1" + repeat("}]", depth);
    EXPECT_EQ(read_text<Holder>(R"({"zz":)" + deep + R"(,"id":"a"})"), "ok") << depth;
    // Malformed at the very bottom still fails.
    std::string broken = repeat("[", depth) + "x" + repeat("]", depth);
    // The key and colon with the opening brace take 6 bytes, then come the brackets, then the x:
    // for depth 200 that is column 207.
    EXPECT_EQ(read_text<Holder>(R"({"zz":)" + broken + "}"),
              "expected value at line 1 column " + std::to_string(6 + depth + 1))
        << depth;
  }
}

TEST(Reader, StringsDecodeEscapesAndKeepUtf8) {
  // In a raw string the backslashes reach the reader as written, so it is the reader that decodes
  // them, not the C++ compiler.
  auto value = read_json_document<nlohmann::json>(
      R"(["plain", "tab\tquote\"slash\/back\\", "\u00e9\u4e2d\ud83d\ude00", "é中😀", "\u0000", "\b\f\n\r"])");
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ((*value)[0], "plain");
  EXPECT_EQ((*value)[1], "tab\tquote\"slash/back\\");
  EXPECT_EQ((*value)[2], "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  // The same text written directly as UTF-8 must equal the one decoded from escapes.
  EXPECT_EQ((*value)[3], (*value)[2]);
  // Compared as std::string, with its length, because a C string literal would end at the zero
  // byte.
  EXPECT_EQ((*value)[4].get<std::string>(), std::string(1, '\0'));
  EXPECT_EQ((*value)[5], "\b\f\n\r");
}

// Strings are searched many bytes at a time for the bytes that need a closer
// look. Each such byte is placed at every offset across two search widths, in
// a plain string and after an escape, so a fault shows wherever a wide step
// begins or ends: the decoded text, or the error with its exact column.
TEST(Reader, StringBytesNeedingACloserLookAtEveryOffset) {
  // One ending for a string, with the outcome expected once plain bytes have been put in front of
  // it.
  struct Tail {
    std::string bytes;   // placed after `offset` plain bytes, inside the string
    std::string closed;  // what follows the bytes: the rest of the document
    std::string decoded;
    std::string message;  // empty: decodes
    std::size_t column;   // of the error, counted from the first plain byte
  };
  // The column is the number of tail bytes read when the fault shows: C3 28 fails on its second
  // byte, so 2, and a tail cut off by the end counts all its bytes. Tails that decode leave it at
  // 0, unused.
  const Tail tails[] = {
      {"", "\"", "", "", 0},
      {"\\n", "\"", "\n", "", 0},
      {"\\u00e9z", "\"", "\xC3\xA9z", "", 0},
      {"\\ud83d\\ude00", "\"", "\xF0\x9F\x98\x80", "", 0},
      {"\xC3\xA9", "\"", "\xC3\xA9", "", 0},
      {"\xF0\x9F\x98\x80", "\"", "\xF0\x9F\x98\x80", "", 0},
      {"\x7F", "\"", "\x7F", "", 0},
      {"\x1F", "\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {std::string(1, '\0'), "\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\t", "\"", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\x80", "\"", "", "invalid unicode code point", 1},
      {"\xC3\x28", "\"", "", "invalid unicode code point", 2},
      {"\xE2\x82", "", "", "EOF while parsing a string", 2},
      {"\\", "", "", "EOF while parsing a string", 1},
      {"\\u00", "", "", "EOF while parsing a string", 4},
      {"\\q", "\"", "", "invalid escape", 2},
      {"", "", "", "EOF while parsing a string", 0},
  };
  // The second pass puts an escape before the plain bytes, so the decoded text no longer matches
  // the document byte for byte and positions in the two differ.
  for (bool escaped_before : {false, true}) {
    for (const Tail& tail : tails) {
      for (std::size_t offset = 0; offset <= 40; ++offset) {
        // The plain bytes run through the alphabet, so a byte copied from the
        // wrong place shows.
        std::string plain;
        for (std::size_t i = 0; i < offset; ++i) plain.push_back(static_cast<char>('a' + i % 26));
        // Two bytes in the document but one in the decoded text, which is why the column below
        // adds lead.size() while the expected output gains a single tab.
        const std::string lead = escaped_before ? "\\t" : "";
        const std::string document = "\"" + lead + plain + tail.bytes + tail.closed;
        SCOPED_TRACE(::testing::Message() << "offset " << offset << (escaped_before ? " after an escape" : "")
                                          << ": " << document);
        Reader reader(document);
        std::string out;
        const bool read = reader.read_string(out);
        if (tail.message.empty()) {
          ASSERT_TRUE(read) << reader.error().text();
          EXPECT_EQ(out, (escaped_before ? "\t" : "") + plain + tail.decoded);
          // Passes if the closing quote was consumed and nothing is left after it, so a search
          // that stopped short or ran past would show.
          EXPECT_TRUE(reader.finish_document());
        } else {
          ASSERT_FALSE(read);
          EXPECT_EQ(reader.error().message, tail.message);
          // The 1 is the opening quote. With an escape before, offset 3 and the byte 1F: 1 + 2 + 3
          // + 1 = 7.
          EXPECT_EQ(reader.error().column, 1 + lead.size() + offset + tail.column);
        }
      }
    }
  }
}

// The same search skips the values of unknown members: their faults keep their
// columns, and a long plain value is skipped whole.
TEST(Reader, SkippedStringsOfEveryLength) {
  // Starts at the empty string and grows by one byte, so the closing quote, the bad byte and the
  // end of input each fall at every length in the range.
  for (std::size_t length = 0; length <= 70; ++length) {
    const std::string value(length, 'Q');
    EXPECT_EQ(read_text<Holder>(R"({"zz":")" + value + R"(","id":"a"})"), "ok") << length;
    // Seven bytes come before the value, so the control byte is at 8 + length. In the unfinished
    // document below, the last byte is at 7 + length.
    EXPECT_EQ(read_text<Holder>(R"({"zz":")" + value + "\x01\"}"),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(8 + length))
        << length;
    EXPECT_EQ(read_text<Holder>(R"({"zz":")" + value),
              "EOF while parsing a string at line 1 column " + std::to_string(7 + length))
        << length;
  }
}

TEST(Reader, NumbersAreTypedAsTheDocumentWroteThem) {
  // Holds the edges of both 64-bit integer types and the first value beyond each. Integers that
  // fit keep their type; those one step beyond become doubles instead of failing.
  auto value = read_json_document<nlohmann::json>(
      "[0, 18446744073709551615, -9223372036854775808, -0, 1.0, 1e2, 18446744073709551616, "
      "-9223372036854775809, 1e-400, 2.5E+3]");
  ASSERT_TRUE(value) << value.error().text();
  const auto& v = *value;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[1].get<std::uint64_t>(), 18446744073709551615ULL);
  // is_number_integer is also true for unsigned values, so the second test is what shows the value
  // was stored as signed.
  EXPECT_TRUE(v[2].is_number_integer() && !v[2].is_number_unsigned());
  EXPECT_EQ(v[2].get<std::int64_t>(), INT64_MIN);
  // Index 3 is -0, which an integer could not hold without losing the sign. 1.0 and 1e2 are whole
  // but written as fractions or powers, so they are doubles too.
  for (int i : {3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(v[i].is_number_float()) << i;
  EXPECT_TRUE(std::signbit(v[3].get<double>()));
  EXPECT_EQ(v[5].get<double>(), 100.0);
  EXPECT_EQ(v[6].get<double>(), 18446744073709551616.0);
  // 1e-400 is too small for a double and becomes zero without an error, unlike 1e400, which is
  // refused as out of range.
  EXPECT_EQ(v[8].get<double>(), 0.0);
  EXPECT_EQ(v[9].get<double>(), 2500.0);
}

TEST(Reader, RawObjectsKeepTheLastOfRepeatedKeys) {
  auto value = read_json_document<nlohmann::json>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(value);
  // The second "a" replaces the first value, and "b" between them is untouched.
  EXPECT_EQ(*value, nlohmann::json::parse(R"({"a":3,"b":2})"));
}

TEST(Reader, WhitespaceAroundEveryToken) {
  auto compact = read_json_document<nlohmann::json>(R"({"a":[1,{"b":null}],"c":"d"})");
  // Space, tab, carriage return and line feed are spread before, between and after the tokens,
  // including around the colon and the commas; the values read must not change.
  auto spaced = read_json_document<nlohmann::json>(
      " \t\r\n{ \"a\"\t:\r\n[ 1 ,\n{\"b\" : null } ] ,\"c\":\"d\"\r\n}\n ");
  ASSERT_TRUE(compact && spaced);
  EXPECT_EQ(*compact, *spaced);
}

}  // namespace
}  // namespace korvella::json
