#include "json/record.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace korvella::json {
namespace {

// Which fields an object has given so far; records stay well below 256 fields.
class SeenFields {
 public:
  bool test(std::size_t i) const { return (m_bits[i / 64] >> (i % 64)) & 1U; }
  void set(std::size_t i) { m_bits[i / 64] |= std::uint64_t{1} << (i % 64); }

 private:
  std::uint64_t m_bits[4] = {};
};
constexpr std::size_t k_max_fields = 256;

template <class Word>
Word load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Keys are short: they are compared a word at a time in place, the last word
// overlapping the one before, rather than through a call to memcmp per field.
bool same_key_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load<std::uint64_t>(a + i) != load<std::uint64_t>(b + i)) return false;
    return load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
  }
  if (n >= 4)
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool key_is(const FieldSpec& field, std::string_view key) {
  return field.key.size() == key.size() && same_key_bytes(field.key.data(), key.data(), key.size());
}

// Lengths first, then bytes. The search starts after the last field found, as
// writers mostly put the keys in declaration order.
std::size_t find_field(const RecordTable& table, std::string_view key, std::size_t hint) {
  const std::size_t count = table.fields.size();
  for (std::size_t i = hint; i < count; ++i)
    if (key_is(table.fields[i], key)) return i;
  for (std::size_t i = 0; i < hint && i < count; ++i)
    if (key_is(table.fields[i], key)) return i;
  return count;
}

// The fields the array form holds: all but the object-only ones at the end.
std::size_t array_length(const RecordTable& table) {
  std::size_t n = 0;
  while (n < table.fields.size() && !table.fields[n].object_only) ++n;
  return n;
}

std::string length_text(const RecordTable& table) {
  std::size_t n = array_length(table);
  return fmt::format("struct {} with {} element{}", table.name, n, n == 1 ? "" : "s");
}

bool read_object_form(Reader& reader, void* record, const RecordTable& table) {
  const std::size_t count = table.fields.size();
  SeenFields seen;
  std::size_t hint = 0;
  bool first = true;
  std::string_view key;
  while (reader.next_member(first, key)) {
    std::size_t i = find_field(table, key, hint);
    if (i == count) {
      if (!reader.colon() || !reader.skip_value()) return false;
      continue;
    }
    // At once, before the value: a repeated key is refused whatever either value is.
    if (seen.test(i)) return reader.fail(fmt::format("duplicate field `{}`", table.fields[i].key));
    if (!reader.colon() || !table.fields[i].read(reader, record)) return false;
    seen.set(i);
    hint = i + 1;
  }
  if (reader.failed()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen.test(i) && table.fields[i].presence == Presence::required)
      return reader.fail(fmt::format("missing field `{}`", table.fields[i].key));
  }
  return true;
}

// After the last field the array must end; the arguments dialect counts what
// is left to say how long the array was.
bool finish_array_form(Reader& reader, const RecordTable& table) {
  if (reader.dialect() == Dialect::arguments) {
    const std::size_t fields = array_length(table);
    std::size_t length = fields;
    bool first = length == 0;
    while (reader.next_element(first)) {
      ++length;
      if (!reader.skip_value()) return false;
    }
    if (reader.failed()) return false;
    if (length == fields) return true;
    return reader.fail(fmt::format("invalid length {}, expected fewer elements in array", length));
  }
  int c = reader.peek();
  if (c == ']') {
    reader.advance();
    return true;
  }
  if (c == ',') {
    reader.advance();
    if (reader.peek() == ']') return reader.fail_at_next("trailing comma");
    return reader.fail_at_next("trailing characters");
  }
  if (c == Reader::k_eof) return reader.fail("EOF while parsing a list");
  return reader.fail_at_next("trailing characters");
}

// Wire records need an element for an optional field; tool arguments let it
// fall away like a defaulted one.
bool needs_element(Presence presence, Dialect dialect) {
  if (presence == Presence::optional) return dialect == Dialect::records;
  return presence == Presence::required;
}

bool read_array_form(Reader& reader, void* record, const RecordTable& table) {
  const std::size_t count = array_length(table);
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (!reader.next_element(first)) {
      if (reader.failed()) return false;
      for (std::size_t j = i; j < count; ++j) {
        if (needs_element(table.fields[j].presence, reader.dialect()))
          return reader.fail(fmt::format("invalid length {}, expected {}", j, length_text(table)));
      }
      return true;
    }
    if (!table.fields[i].read(reader, record)) return false;
  }
  return finish_array_form(reader, table);
}

}  // namespace

std::size_t field_from_key(const RecordTable& table, std::string_view key) {
  return find_field(table, key, 0);
}

std::expected<SecretBytes, std::string> write_record(const void* record, const RecordTable& table) {
  ObjectWriter writer;
  for (const FieldSpec& field : table.fields) {
    if (field.write == nullptr)
      return std::unexpected(fmt::format("field `{}` of struct {} cannot be written", field.key, table.name));
    field.write(writer, field, record);
  }
  return writer.finish();
}

bool read_record(Reader& reader, void* record, const RecordTable& table) {
  if (table.fields.size() > k_max_fields)
    return reader.fail(fmt::format("struct {} has too many fields", table.name));
  int c = reader.peek();
  if (c != '{' && c != '[') return reader.fail_invalid_type(fmt::format("struct {}", table.name));
  reader.advance();
  if (!reader.enter()) return false;
  bool ok = c == '{' ? read_object_form(reader, record, table) : read_array_form(reader, record, table);
  if (!ok) return false;
  reader.leave();
  return true;
}

}  // namespace korvella::json
