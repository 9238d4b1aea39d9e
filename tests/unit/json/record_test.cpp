/*
 * Checks how record tables drive JSON reading and writing, using small records whose tables are
 * picked by a Tag overload. A table's field order matters throughout: it gives the index a key
 * resolves to, the element's place in the array form and the order of written keys. Most cases
 * pass a document through read_text and compare the whole outcome, either "ok" or the error text
 * with its position; the others call read_json_document and inspect the values. Later tests cover
 * key lookup, a reader already inside a list, the arguments dialect and writing from the same
 * tables.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/enum_table.hpp"
#include "support/json_outcome.hpp"

namespace korvella::json {
namespace {

// Two small records that between them hold every presence and value kind.
struct Inner {
  std::string name;
  // An absent rank keeps this initializer, so ["n"] and {"name":"n"} both read with rank 0.
  std::int32_t rank = 0;
};
// The order here is the array form's order: ["m",2] puts "m" in name and 2 in rank. The table is
// static because callers receive a reference that must outlive the call.
const RecordTable& record_table(Tag<Inner>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Inner::name>("name", required),
      field<&Inner::rank>("rank", defaulted),
  };
  static constexpr RecordTable table{"Inner", fields};
  return table;
}

struct Probe {
  std::string id;
  std::optional<std::string> note;
  // The nonzero initializer lets a test tell a field left alone from one reset to zero: {"id":""}
  // must leave 7 here.
  std::int32_t count = 7;
  std::vector<Inner> items;
  // The sole field of this record with optional presence. The object form may leave it out, but
  // the array form must have an element for it.
  std::optional<bool> flag;
  std::optional<Inner> extra;
};
// The index of flag, 4, matters to the array cases: everything between id and flag is defaulted,
// so a too short array fails at length 4. After flag comes extra, which is defaulted and may be
// left off the end.
const RecordTable& record_table(Tag<Probe>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Probe::id>("id", required),        field<&Probe::note>("note", defaulted),
      field<&Probe::count>("count", defaulted), field<&Probe::items>("items", defaulted),
      field<&Probe::flag>("flag", optional),    field<&Probe::extra>("extra", defaulted),
  };
  static constexpr RecordTable table{"Probe", fields};
  return table;
}

// Every field defaulted: the record has no length text.
struct Wrapper {
  std::vector<Inner> first;
  std::vector<std::string> second;
};
// With nothing required or optional, neither {} nor [] can lack a field, so both read as an empty
// record.
const RecordTable& record_table(Tag<Wrapper>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Wrapper::first>("first", defaulted),
      field<&Wrapper::second>("second", defaulted),
  };
  static constexpr RecordTable table{"Wrapper", fields};
  return table;
}

struct Single {
  std::string body;
};
const RecordTable& record_table(Tag<Single>) {
  static constexpr FieldSpec fields[] = {field<&Single::body>("body", Presence::required)};
  static constexpr RecordTable table{"Single", fields};
  return table;
}

// A record that nests itself, to reach the nesting allowance through records.
struct Node {
  // A vector of the type still being defined is allowed as long as Node is complete before the
  // vector's members are used.
  std::vector<Node> kids;
};
const RecordTable& record_table(Tag<Node>) {
  static constexpr FieldSpec fields[] = {field<&Node::kids>("kids", Presence::defaulted)};
  static constexpr RecordTable table{"Node", fields};
  return table;
}

struct Numbers {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  double f64 = 0;
  // Same C++ type as u64, but its table entry adds Usize, which changes the type word in errors:
  // -1 is refused here with "expected usize" and in u64 with "expected u64".
  std::uint64_t count = 0;
  std::unordered_map<std::string, std::string> headers;
  nlohmann::json raw;
};
const RecordTable& record_table(Tag<Numbers>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Numbers::u8>("u8", defaulted),           field<&Numbers::u16>("u16", defaulted),
      field<&Numbers::u32>("u32", defaulted),         field<&Numbers::u64>("u64", defaulted),
      field<&Numbers::i32>("i32", defaulted),         field<&Numbers::i64>("i64", defaulted),
      field<&Numbers::f64>("f64", defaulted),         field<&Numbers::count, Usize>("count", defaulted),
      field<&Numbers::headers>("headers", defaulted), field<&Numbers::raw>("raw", defaulted),
  };
  static constexpr RecordTable table{"Numbers", fields};
  return table;
}

enum class Shade { light, dark, dim };
// The order of the variants is the order in which the unknown variant error lists the names.
const EnumTable& enum_table(Tag<Shade>) {
  static constexpr EnumVariant variants[] = {
      variant(Shade::light, "Light"),
      variant(Shade::dark, "Dark"),
      variant(Shade::dim, "Dim"),
  };
  static constexpr EnumTable table{"Shade", variants};
  return table;
}

using korvella::testing::read_text;

struct RecordCase {
  const char* document;
  const char* expected;
};

// Columns are 1-based and name the last byte taken into account. A missing field is found at the
// closing brace, so {"note":"x","count":1} reports column 22, its last byte. Presence is tracked
// apart from the value: a first "note":null still makes a second note a duplicate. The duplicate
// is reported before its value is read, which is why the malformed [}] after the second items goes
// unmentioned. A list where a string belongs is reported at the byte before its bracket, whereas a
// wrong scalar is reported at its own last byte.
TEST(RecordRules, ObjectForm) {
  const RecordCase cases[] = {
      {R"({"id":"a"})", "ok"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"note":"x","count":1})", "missing field `id` at line 1 column 22"},
      // Exact keys: case, spaces and other spellings are unknown keys.
      {R"({"ID":"a"})", "missing field `id` at line 1 column 10"},
      {R"({" id":"a","Id":"b","id ":"c"})", "missing field `id` at line 1 column 30"},
      {R"({"\u0069d":"a"})", "ok"},
      // A repeated known key fails at once, just past the key and its whitespace.
      {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":"a","id" :"b"})", "duplicate field `id` at line 1 column 15"},
      {R"({"note":null,"note":"x","id":"a"})", "duplicate field `note` at line 1 column 19"},
      {R"({"id":"a","count":1,"count":1})", "duplicate field `count` at line 1 column 27"},
      {R"({"id":"a","items":[],"items":[}])", "duplicate field `items` at line 1 column 28"},
      // Unknown keys are skipped whatever their value, and may repeat.
      {R"({"zz":1,"zz":[{"a":null}],"zz":"x","id":"a"})", "ok"},
      // null: none for optional types, an error for the rest.
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","count":null})", "invalid type: null, expected i32 at line 1 column 22"},
      {R"({"id":"a","items":null})", "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"id":"a","note":null,"flag":null,"extra":null})", "ok"},
      // Nested records and their errors, unchanged.
      {R"({"id":"a","items":[{"name":"n"},1]})",
       "invalid type: integer `1`, expected struct Inner at line 1 column 33"},
      {R"({"id":"a","items":[{"name":"n"},{}]})", "missing field `name` at line 1 column 34"},
      {R"({"id":"a","extra":{"name":"n","rank":"1"}})",
       "invalid type: string \"1\", expected i32 at line 1 column 40"},
      {R"({"id":"a","items":{}})", "invalid type: map, expected a sequence at line 1 column 18"},
      {R"({"id":"a","note":[1]})", "invalid type: sequence, expected a string at line 1 column 17"},
      {R"({"id":"a","flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 18"},
      {R"({"id":"a","flag":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 23"},
      {R"({"id":"a","extra":nul})", "expected ident at line 1 column 22"},
      {R"({"id":"a","extra":nu)", "EOF while parsing a value at line 1 column 20"},
      {R"({"id":"a","extra":nulL})", "expected ident at line 1 column 22"},
      // Syntax around members.
      {R"({"id":"a",})", "trailing comma at line 1 column 11"},
      {R"({"id":"a" "note":"x"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id" "a"})", "expected `:` at line 1 column 7"},
  };
  // The document is streamed after the comparison so that a failure shows which case of the table
  // broke.
  for (const auto& c : cases) EXPECT_EQ(read_text<Probe>(c.document), c.expected) << c.document;
}

// Elements fill fields by table position. For ["a"], id takes "a", then note, count and items fall
// back to their defaults, and flag at index 4 stops the read, hence "invalid length 4" at the
// closing bracket. Once all six fields are filled, another element is trailing characters, while a
// comma directly before the bracket is a trailing comma. Nested records may use the array form as
// well, so [["n"],["m",2]] reads as two items.
TEST(RecordRules, ArrayForm) {
  const RecordCase cases[] = {
      {R"(["a",null,1,[],true,null])", "ok"},
      {R"(["a",null,1,[],true])", "ok"},
      // An optional field is required in the array form.
      {R"(["a"])", "invalid length 4, expected struct Probe with 6 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Probe with 6 elements at line 1 column 2"},
      {R"([null])", "invalid type: null, expected a string at line 1 column 5"},
      {R"(["a",null,1,[],true,null,1])", "trailing characters at line 1 column 26"},
      {R"(["a",null,1,[],true,null,])", "trailing comma at line 1 column 26"},
      {R"(["a",null,1,[],true,null ,])", "trailing comma at line 1 column 27"},
      {R"(["a",null,1,[],true,null)", "EOF while parsing a list at line 1 column 24"},
      {R"(["a",null,1,[],true,null x])", "trailing characters at line 1 column 26"},
      {R"(["a",null,1,[],true,)", "EOF while parsing a value at line 1 column 20"},
      {R"(["a",null,1,[],true,])", "trailing comma at line 1 column 21"},
      {R"(["a" 1])", "expected `,` or `]` at line 1 column 6"},
      {R"(["a",null,1,[["n"],["m",2]],true])", "ok"},
      {R"(["a",null,1,[[]],true])",
       "invalid length 0, expected struct Inner with 2 elements at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Probe>(c.document), c.expected) << c.document;

  // Field 0 required, field 1 defaulted: [] fails at 0, one element reads.
  EXPECT_EQ(read_text<Inner>("[]"),
            "invalid length 0, expected struct Inner with 2 elements at line 1 column 2");
  // One element is enough because rank is defaulted; the checks below make sure it really holds 0
  // and was not merely accepted.
  auto inner = read_json_document<Inner>(R"(["n"])");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->name, "n");
  EXPECT_EQ(inner->rank, 0);
  // A record with one field gets the singular "1 element" in its length error.
  EXPECT_EQ(read_text<Single>("[]"),
            "invalid length 0, expected struct Single with 1 element at line 1 column 2");
}

TEST(RecordRules, ValuesReadInBothFormsAlike) {
  // The keys come in the reverse of table order, with a CR LF, a tab and spaces between tokens, so
  // neither order nor whitespace may affect the values.
  auto object = read_json_document<Probe>(
      "{ \"extra\" : {\"rank\":-3,\"name\":\"x\"},\r\n\t\"flag\":false, "
      "\"items\":[[\"p\",1],{\"name\":\"q\"}],"
      "\"count\":-5,\"note\":\"n\",\"id\":\"a\"}");
  // Same values as above with the nested forms swapped: here the first item is an object and the
  // second an array, and extra is an array instead of an object.
  auto array = read_json_document<Probe>(R"(["a","n",-5,[{"name":"p","rank":1},["q"]],false,["x",-3]])");
  // Each r points to a read result, so *r is the result tested for success and **r is the Probe
  // inside it.
  for (const auto* r : {&object, &array}) {
    ASSERT_TRUE(*r) << r->error().text();
    const Probe& p = **r;
    EXPECT_EQ(p.id, "a");
    EXPECT_EQ(p.note, "n");
    EXPECT_EQ(p.count, -5);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0].name, "p");
    EXPECT_EQ(p.items[0].rank, 1);
    EXPECT_EQ(p.items[1].name, "q");
    EXPECT_EQ(p.items[1].rank, 0);
    // Comparing the optional with false also demands a value: an empty flag would not equal false,
    // so a dropped field cannot pass here.
    EXPECT_EQ(p.flag, false);
    ASSERT_TRUE(p.extra);
    EXPECT_EQ(p.extra->name, "x");
    EXPECT_EQ(p.extra->rank, -3);
  }
}

TEST(RecordRules, AbsentFieldsTakeTheirDefaults) {
  // Only the required id is given, and it is empty, which shows that an empty string counts as
  // present.
  auto probe = read_json_document<Probe>(R"({"id":""})");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->id, "");
  EXPECT_FALSE(probe->note);
  EXPECT_EQ(probe->count, 7);
  EXPECT_TRUE(probe->items.empty());
  EXPECT_FALSE(probe->flag);
  EXPECT_FALSE(probe->extra);
  // Five elements reach flag, the last field that must be there, and extra then takes its default.
  auto shortened = read_json_document<Probe>(R"(["a",null,1,[],true])");
  ASSERT_TRUE(shortened);
  EXPECT_FALSE(shortened->extra);
}

TEST(RecordRules, EveryFieldDefaultedReadsEmptyForms) {
  // The array documents go from no element to both, and the last one has just an unknown key; all
  // must leave both lists empty.
  for (const char* doc : {"{}", "[]", "[[]]", "[[],[]]", R"({"other":[1]})"}) {
    auto w = read_json_document<Wrapper>(doc);
    ASSERT_TRUE(w) << doc;
    EXPECT_TRUE(w->first.empty() && w->second.empty()) << doc;
  }
  // Both fields are filled after column 6, so the third list, opening at column 8, is already
  // surplus.
  EXPECT_EQ(read_text<Wrapper>("[[],[],[]]"), "trailing characters at line 1 column 8");
  EXPECT_EQ(read_text<Wrapper>(R"({"first":null})"),
            "invalid type: null, expected a sequence at line 1 column 13");
  EXPECT_EQ(read_text<Wrapper>(R"({"second":["a",null]})"),
            "invalid type: null, expected a string at line 1 column 19");
  // A defaulted presence covers absent fields, not a null in place of the whole record.
  EXPECT_EQ(read_text<Wrapper>("null"), "invalid type: null, expected struct Wrapper at line 1 column 4");
}

TEST(RecordRules, NeitherObjectNorArrayNamesTheRecord) {
  const RecordCase cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Probe at line 1 column 1"},
      {"-5", "invalid type: integer `-5`, expected struct Probe at line 1 column 2"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Probe at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected struct Probe at line 1 column 4"},
      {"null", "invalid type: null, expected struct Probe at line 1 column 4"},
      {R"("a\"b\\c\nd\u0001")",
       "invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", expected struct Probe at line 1 column 18"},
      {"x", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" {\"id\":\"a\"} x", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Probe>(c.document), c.expected) << c.document;
}

// Lists are read here as the whole document, without a record around them. The third element in
// {"x":1} lacks its name, and the error keeps its position in the full document, column 34, not
// one relative to the element.
TEST(RecordRules, Lists) {
  auto empty = read_json_document<std::vector<Inner>>("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto two = read_json_document<std::vector<Inner>>(R"([{"name":"a"},["b",2]])");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].rank, 2);
  EXPECT_EQ(read_text<std::vector<Inner>>(R"([{"name":"a"},{"name":"b"},{"x":1}])"),
            "missing field `name` at line 1 column 34");
  EXPECT_EQ(read_text<std::vector<Inner>>("null"),
            "invalid type: null, expected a sequence at line 1 column 4");
  // Column 0, because the opening brace is not counted when its type is refused, while the null
  // above is read through to column 4.
  EXPECT_EQ(read_text<std::vector<Inner>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read_text<std::vector<std::int32_t>>("[1,2.0]"),
            "invalid type: floating point `2.0`, expected i32 at line 1 column 6");
  // Two levels of absence: the result must hold a value, and that value is an empty optional. A
  // null is thus told apart from both a failed read and an empty list.
  auto none = read_json_document<std::optional<std::vector<Inner>>>("null");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // std::vector<bool> packs its elements and hands out proxies instead of bool references, so it
  // cannot be filled the way the other lists can.
  auto flags = read_json_document<std::vector<bool>>("[true,false]");
  ASSERT_TRUE(flags);
  EXPECT_EQ(*flags, (std::vector<bool>{true, false}));
}

// A leading n commits the reader to null: "nul" runs out of input and "nulL" fails at the wrong
// byte. Anything else is read as the inner record, so the error names struct Inner and says
// nothing of null being allowed.
TEST(RecordRules, OptionalRecords) {
  EXPECT_EQ(read_text<std::optional<Inner>>("null"), "ok");
  EXPECT_EQ(read_text<std::optional<Inner>>("nul"), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(read_text<std::optional<Inner>>("nulL"), "expected ident at line 1 column 4");
  EXPECT_EQ(read_text<std::optional<Inner>>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_text<std::optional<Inner>>("true"),
            "invalid type: boolean `true`, expected struct Inner at line 1 column 4");
}

// The wording separates two failures. An integer that does not fit is an invalid value: 255 fits
// u8 and 256 does not. A number of another kind is an invalid type, so 1.0 and 1e2 are refused for
// i32 although they are whole. 9223372036854775808 still fits an unsigned 64-bit integer, so for
// i64 it is a range error, while 18446744073709551616 exceeds 64 bits and is reported as a float.
// A minus zero counts as a float, which preserves its sign.
TEST(RecordRules, IntegersFloatsAndRanges) {
  const RecordCase cases[] = {
      {R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i32":-2147483648,)"
       R"("i64":-9223372036854775808,"count":18446744073709551615})",
       "ok"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at line 1 column 9"},
      {R"({"u16":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected usize at line 1 column 11"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      // Beyond 64 bits a number is a float.
      {R"({"u64":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"i64":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 27"},
      {R"({"i32":1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 10"},
      {R"({"i32":1e2})", "invalid type: floating point `100.0`, expected i32 at line 1 column 10"},
      {R"({"i32":-0})", "invalid type: floating point `-0.0`, expected i32 at line 1 column 9"},
      {R"({"i32":"1"})", "invalid type: string \"1\", expected i32 at line 1 column 10"},
      {R"({"i32":true})", "invalid type: boolean `true`, expected i32 at line 1 column 11"},
      {R"({"f64":"1"})", "invalid type: string \"1\", expected f64 at line 1 column 10"},
      {R"({"f64":1e999})", "number out of range at line 1 column 12"},
      {R"({"headers":null})", "invalid type: null, expected a map at line 1 column 15"},
      {R"({"headers":[]})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"headers":{"a":1}})", "invalid type: integer `1`, expected a string at line 1 column 17"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Numbers>(c.document), c.expected) << c.document;

  // An integer literal is accepted for f64. The headers map keeps the last value of a repeated
  // key, unlike record fields, where a repeat is an error.
  auto n = read_json_document<Numbers>(
      R"({"f64":3,"i32":-7,"headers":{"a":"1","A":"2","a":"3"},"raw":{"x":[1,"y",null]}})");
  ASSERT_TRUE(n) << n.error().text();
  EXPECT_EQ(n->f64, 3.0);
  EXPECT_EQ(n->i32, -7);
  // Three members but two entries: "a" appears twice, and "A" is a separate key because case
  // matters.
  EXPECT_EQ(n->headers.size(), 2u);
  EXPECT_EQ(n->headers.at("a"), "3");
  EXPECT_EQ(n->headers.at("A"), "2");
  EXPECT_EQ(n->raw, nlohmann::json::parse(R"({"x":[1,"y",null]})"));
  auto negative_zero = read_json_document<Numbers>(R"({"f64":-0})");
  ASSERT_TRUE(negative_zero);
  // -0.0 compares equal to 0.0, so an equality check would pass even with the sign lost; signbit
  // looks at the sign itself.
  EXPECT_TRUE(std::signbit(negative_zero->f64));
}

TEST(RecordRules, Enums) {
  const RecordCase cases[] = {
      {R"("Dark")", "ok"},
      {R"({"Dim":null})", "ok"},
      {R"( { "Dim" : null } )", "ok"},
      {R"("D\u0061rk")", "ok"},
      {R"("dark")", "unknown variant `dark`, expected one of `Light`, `Dark`, `Dim` at line 1 column 6"},
      {R"({"Dim":true})", "invalid type: boolean `true`, expected unit at line 1 column 11"},
      {R"({"Dim":nulx})", "expected ident at line 1 column 11"},
      {R"({"Dim":null,"Dark":null})", "expected value at line 1 column 12"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:null})", "key must be a string at line 1 column 2"},
      {R"({"Dim" null})", "expected `:` at line 1 column 8"},
      {R"({"Dim":null)", "EOF while parsing an object at line 1 column 11"},
      {R"({)", "EOF while parsing an object at line 1 column 1"},
      {"1", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[]", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text<Shade>(c.document), c.expected) << c.document;
  EXPECT_EQ(read_json_document<Shade>(R"({"Dim":null})").value(), Shade::dim);
  // Here null is taken by the optional, whereas the bare enum above refuses it.
  EXPECT_EQ(read_json_document<std::optional<Shade>>("null").value(), std::nullopt);
  EXPECT_EQ(read_text<std::optional<Shade>>("1"), "expected value at line 1 column 1");
}

// Builds depth opening brackets followed by as many closing ones; nodes(3) is [[[]]].
std::string nodes(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += '[';
  for (int i = 0; i < depth; ++i) s += ']';
  return s;
}

TEST(RecordRules, NestedRecordsSpendTheAllowance) {
  // Each node in array form is one array, its list of kids another.
  EXPECT_EQ(read_text<Node>(nodes(127)), "ok");
  // The failure comes at the 128th opening bracket, before any closing bracket is read.
  EXPECT_EQ(read_text<Node>(nodes(128)), "recursion limit exceeded at line 1 column 128");
}

// The lookup returns the field's index in table order, or the number of fields when no key
// matches, so 6 means unknown for Probe. Callers must check for that value before using the result
// as an index.
TEST(RecordRules, FieldFromKey) {
  const RecordTable& t = record_table(Tag<Probe>{});
  EXPECT_EQ(field_from_key(t, "id"), 0u);
  EXPECT_EQ(field_from_key(t, "extra"), 5u);
  EXPECT_EQ(field_from_key(t, "Extra"), 6u);
  EXPECT_EQ(field_from_key(t, ""), 6u);
  EXPECT_EQ(field_from_key(t, "ids"), 6u);
}

// Keys of every length class the comparison treats apart (under 4 bytes, under
// 8, a word, several words with an overlapping last one), each against keys
// that differ from it in one byte only: first, middle or last.
struct LongKeys {
  // The last three members are not named after their keys: nine, sixteen and twenty give the
  // lengths of the keys bound to them in the table.
  std::int32_t a = 0, abc = 0, abcd = 0, abcdefg = 0, abcdefgh = 0, nine = 0, sixteen = 0, twenty = 0;
};
// The keys are 1, 3, 4, 7, 8, 9, 16 and 20 bytes long. The first six are each a prefix of the
// next, so a comparison that ignored length would confuse them.
const RecordTable& record_table(Tag<LongKeys>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&LongKeys::a>("a", defaulted),
      field<&LongKeys::abc>("abc", defaulted),
      field<&LongKeys::abcd>("abcd", defaulted),
      field<&LongKeys::abcdefg>("abcdefg", defaulted),
      field<&LongKeys::abcdefgh>("abcdefgh", defaulted),
      field<&LongKeys::nine>("abcdefghi", defaulted),
      field<&LongKeys::sixteen>("projectSectionId", defaulted),
      field<&LongKeys::twenty>("recurrenceDaysMaskXY", defaulted),
  };
  static constexpr RecordTable table{"LongKeys", fields};
  return table;
}

TEST(RecordRules, KeysMatchOnlyWhenEveryByteMatches) {
  const RecordTable& t = record_table(Tag<LongKeys>{});
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    const std::string key(t.fields[i].key);
    EXPECT_EQ(field_from_key(t, key), i) << key;
    // First, middle and last byte. The size() - 1 relies on the keys not being empty, since it
    // would wrap around for an empty one.
    for (std::size_t at : {std::size_t{0}, key.size() / 2, key.size() - 1}) {
      std::string near = key;
      // Flipping bit 0x20 changes the case of an ASCII letter, so "abcd" is tried as "Abcd",
      // "abCd" and "abcD". None of these is another key of the table.
      near[at] = static_cast<char>(near[at] ^ 0x20);
      EXPECT_EQ(field_from_key(t, near), t.fields.size()) << near;
    }
    // A longer key must not match on its prefix: "abcdefgh" with an x added has the length of
    // "abcdefghi" but is unknown.
    EXPECT_EQ(field_from_key(t, key + "x"), t.fields.size()) << key;
    EXPECT_EQ(field_from_key(t, key.substr(1)), t.fields.size() - (i > 0 && key.substr(1) == t.fields[0].key))
        << key;
  }
  // A document's keys reach the same fields, whatever their order.
  auto read = read_json_document<LongKeys>(
      R"({"recurrenceDaysMaskXY":8,"abcdefghi":6,"a":1,"projectSectionId":7,"abcdefgh":5,)"
      R"("abcdefg":4,"abcd":3,"abc":2,"recurrenceDaysMaskXZ":9,"abcdefghI":9})");
  // The document ends with two near misses, recurrenceDaysMaskXZ and abcdefghI. Taking either for
  // its neighbour would repeat a known field and make the read fail here.
  ASSERT_TRUE(read) << read.error().text();
  // Each value is its field's position counted from 1, so a value stored in the wrong member shows
  // up as a wrong number.
  EXPECT_EQ(std::vector<std::int32_t>({read->a, read->abc, read->abcd, read->abcdefg, read->abcdefgh,
                                       read->nine, read->sixteen, read->twenty}),
            std::vector<std::int32_t>({1, 2, 3, 4, 5, 6, 7, 8}));
}

// Shows the call order for reading records out of a list by hand: step past the bracket, enter a
// nesting level, take elements until next_element says stop, check for failure, leave the level
// and finish the document. Each read starts at an element and must end just after it, or the next
// call would not find the comma or the bracket.
TEST(RecordRules, ReadingFromAPositionedReader) {
  Reader reader(R"([{"name":"a"}, ["b"]])");
  ASSERT_EQ(reader.peek(), '[');
  reader.advance();
  ASSERT_TRUE(reader.enter());
  // Tells next_element that no comma is due before the first element. The loop itself does not
  // change it.
  bool first = true;
  std::vector<std::string> names;
  while (reader.next_element(first)) {
    auto inner = read<Inner>(reader);
    ASSERT_TRUE(inner);
    names.push_back(inner->name);
  }
  // The loop ending does not by itself show that the list was read to its end, so failure is ruled
  // out before the level is given back.
  ASSERT_FALSE(reader.failed());
  reader.leave();
  EXPECT_TRUE(reader.finish_document());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}

// An item of a tool argument list: an optional field before a required one.
struct Item {
  std::optional<std::string> id;
  std::string text;
};
// Having the optional id first makes the two dialects disagree on where a too short array fails.
const RecordTable& record_table(Tag<Item>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Item::id>("id", optional),
      field<&Item::text>("text", required),
  };
  static constexpr RecordTable table{"Item", fields};
  return table;
}

// In the arguments dialect an optional field may be missing from an array, so [] passes id and
// fails at text with length 1, while the default dialect stops at id with length 0. Elements are
// not shifted to fit: in ["t"] the string goes to id and text is still missing. Surplus elements
// are counted to the closing bracket, so ["n",1,2,3] reports length 4 instead of trailing
// characters. Floats in messages differ too: 1e+21 here, 1e21 by default.
TEST(RecordRules, ArgumentsDialect) {
  EXPECT_EQ(read_text<Item>("[]", Dialect::arguments),
            "invalid length 1, expected struct Item with 2 elements at line 1 column 2");
  EXPECT_EQ(read_text<Item>("[]"), "invalid length 0, expected struct Item with 2 elements at line 1 column 2");
  EXPECT_EQ(read_text<Item>(R"(["t"])", Dialect::arguments),
            "invalid length 1, expected struct Item with 2 elements at line 1 column 5");
  EXPECT_EQ(read_text<Item>(R"([null,"t","x"])", Dialect::arguments),
            "invalid length 3, expected fewer elements in array at line 1 column 14");
  EXPECT_EQ(read_text<Inner>(R"(["n",1,2,3])", Dialect::arguments),
            "invalid length 4, expected fewer elements in array at line 1 column 11");
  EXPECT_EQ(read_text<Inner>(R"(["n",1])", Dialect::arguments), "ok");
  EXPECT_EQ(read_text<Inner>(R"([])", Dialect::arguments),
            "invalid length 0, expected struct Inner with 2 elements at line 1 column 2");
  EXPECT_EQ(read_text<Inner>(R"({"name":"n","rank":1e21})", Dialect::arguments),
            "invalid type: floating point `1e+21`, expected i32 at line 1 column 23");
  EXPECT_EQ(read_text<Inner>(R"({"name":"n","rank":1e21})"),
            "invalid type: floating point `1e21`, expected i32 at line 1 column 23");
}

// A written record: every writable kind, null and omitted absences, and the
// keys in declaration order whatever order the struct declares its members in.
struct Written {
  std::int64_t offset = 0;
  SecretString secret;
  std::optional<std::string> kept;
  std::optional<SecretString> dropped;
  std::uint32_t count = 0;
};
// Both optional members are defaulted for reading but differ in writing: an absent kept becomes
// null, and an absent dropped loses its key altogether.
const RecordTable& record_table(Tag<Written>) {
  using enum Presence;
  static constexpr FieldSpec fields[] = {
      field<&Written::secret>("secret", required),
      field<&Written::kept>("kept", defaulted),
      field<&Written::dropped>("dropped", defaulted).omitted_when_absent(),
      field<&Written::count>("count", required),
      field<&Written::offset>("offset", defaulted),
  };
  static constexpr RecordTable table{"Written", fields};
  return table;
}

// Returns the JSON on success and the error between angle brackets on failure, so one string
// comparison covers both and an error cannot pass for an object.
std::string written_text(const Written& record) {
  const auto written = write_json_object(record);
  return written ? std::string(written->begin(), written->end()) : "<" + written.error() + ">";
}

TEST(RecordWriting, FromTheSameTableThatReads) {
  // The quote and line feed in the secret check escaping, and the count is the largest 32-bit
  // unsigned value, which must not come out negative.
  const Written absent{
      .offset = -5, .secret = SecretString("s\"\n"), .kept = {}, .dropped = {}, .count = 4294967295u};
  EXPECT_EQ(written_text(absent), R"({"secret":"s\"\n","kept":null,"count":4294967295,"offset":-5})");
  // Empty and zero are not absent: the empty secret, the zero count and the zero offset must all
  // still be written.
  const Written present{
      .offset = 0, .secret = SecretString(""), .kept = "k", .dropped = SecretString("d"), .count = 0};
  const std::string text = written_text(present);
  EXPECT_EQ(text, R"({"secret":"","kept":"k","dropped":"d","count":0,"offset":0})");
  // Reading the text back through the same table shows that what is written is also accepted.
  const auto back = read_json_document<Written>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->kept, "k");
  EXPECT_EQ(back->dropped->view(), "d");
}

// "\xC3" opens a two-byte UTF-8 sequence that never continues, and "\xFF" cannot occur in UTF-8 at
// all. Both are refused with the field's key in the message, and the value itself is not repeated.
TEST(RecordWriting, FaultsNameTheField) {
  EXPECT_EQ(
      written_text({.offset = 0, .secret = SecretString("\xC3"), .kept = {}, .dropped = {}, .count = 0}),
      "<the value of `secret` is not valid UTF-8>");
  EXPECT_EQ(
      written_text({.offset = 0, .secret = SecretString("ok"), .kept = "\xFF", .dropped = {}, .count = 0}),
      "<the value of `kept` is not valid UTF-8>");
  // Lists and nested records are only read: a table holding one cannot write.
  const auto probe = write_json_object(Probe{});
  // The list is empty, yet the write fails, so the field's type decides and not its content. The
  // error names items because it comes before extra, the other unwritable field, in the table.
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error(), "field `items` of struct Probe cannot be written");
}

}  // namespace
}  // namespace korvella::json
