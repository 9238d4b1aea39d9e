/*
 * Reads an enum value from JSON by looking its name up in the enum's table. read_enum chooses by
 * the next byte: a string goes straight to read_variant_name, an object to read_variant_object,
 * which uses the same name lookup for its key. The number found may already be stored when the
 * object form fails later on, so a caller uses it only after true.
 */
#include "json/enum_table.hpp"

#include <fmt/format.h>

namespace korvella::json {

const EnumVariant* find_variant(const EnumTable& table, std::string_view text) {
  // Exact, case-sensitive match in table order; the result points into the table's own variants.
  for (const EnumVariant& v : table.variants)
    if (v.text == text) return &v;
  return nullptr;
}

std::string expected_variants(const EnumTable& table) {
  const auto& v = table.variants;
  switch (v.size()) {
    case 0:
      return "there are no variants";
    case 1:
      return fmt::format("`{}`", v[0].text);
    case 2:
      return fmt::format("`{}` or `{}`", v[0].text, v[1].text);
    default: {
      // Three variants read "one of `A`, `B`, `C`", without an "or".
      std::string out = "one of ";
      for (std::size_t i = 0; i < v.size(); ++i) out += fmt::format("{}`{}`", i == 0 ? "" : ", ", v[i].text);
      return out;
    }
  }
}

namespace {

bool read_variant_name(Reader& reader, const EnumTable& table, std::int64_t& value) {
  std::string_view text;
  if (!reader.scan_string(text)) return false;
  if (const EnumVariant* v = find_variant(table, text)) {
    value = v->value;
    return true;
  }
  return reader.fail(fmt::format("unknown variant `{}`, expected {}", text, expected_variants(table)));
}

// {"Name": null}: the variant as the key of a one-member object whose value is
// the unit value.
bool read_variant_object(Reader& reader, const EnumTable& table, std::int64_t& value) {
  reader.advance();
  // Counts against the nesting allowance like other objects; leave() gives it back once the
  // closing brace is consumed.
  if (!reader.enter()) return false;
  int c = reader.peek();
  if (c == '}') return reader.fail_at_next("expected value");
  if (c == Reader::k_eof) return reader.fail("EOF while parsing an object");
  if (c != '"') return reader.fail_at_next("key must be a string");
  if (!read_variant_name(reader, table, value) || !reader.colon()) return false;
  bool was_null = false;
  if (!reader.take_null(was_null)) return false;
  // {"Task": 1} ends here with "invalid type: integer `1`, expected unit".
  if (!was_null) return reader.fail_invalid_type("unit");
  c = reader.peek();
  if (c == '}') {
    reader.advance();
    reader.leave();
    return true;
  }
  if (c == Reader::k_eof) return reader.fail("EOF while parsing an object");
  // A comma lands here too, so a second member is refused.
  return reader.fail_at_next("expected value");
}

}  // namespace

bool read_enum(Reader& reader, const EnumTable& table, std::int64_t& value) {
  int c = reader.peek();
  if (c == '"') return read_variant_name(reader, table, value);
  if (c == '{') return read_variant_object(reader, table, value);
  return reader.fail_not_a_value();
}

}  // namespace korvella::json
