#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/secret.hpp"
#include "json/object_writer.hpp"
#include "json/reader.hpp"
#include "json/type_info.hpp"

namespace korvella::json {

// A codec reads one value of type T standing next in the reader:
//   static bool read(Reader&, T&);        false on failure, error in the reader
//   static constexpr TypeInfo type_info;  what the value is
// and, for the types that written documents hold, writes one as an object
// member's value:
//   static void write(ObjectWriter&, const T&);
// Codec<T> is the default for a C++ type; a field may name another (Usize).
template <class T>
struct Codec;

template <class C, class T>
concept Writes = requires(ObjectWriter& writer, const T& value) {
  C::write(writer, value);
};

// ---- records and enums: found through their tables (record.hpp, enum_table.hpp) ----

template <class T>
concept Record = requires(Tag<T> tag) {
  { record_table(tag) } -> std::same_as<const RecordTable&>;
};

template <class T>
concept Enumeration = std::is_enum_v<T> && requires(Tag<T> tag) {
  { enum_table(tag) } -> std::same_as<const EnumTable&>;
};

// Object form or array form by the record's field table.
bool read_record(Reader& reader, void* record, const RecordTable& table);
// A variant name as a string, or the one-member object {"Name": null}.
bool read_enum(Reader& reader, const EnumTable& table, std::int64_t& value);

template <Record T>
const RecordTable& record_table_of() {
  return record_table(Tag<T>{});
}

template <Enumeration T>
const EnumTable& enum_table_of() {
  return enum_table(Tag<T>{});
}

template <Record T>
struct Codec<T> {
  static constexpr TypeInfo type_info{
      .kind = ValueKind::record, .expected = {}, .record = &record_table_of<T>};
  static bool read(Reader& reader, T& out) { return read_record(reader, &out, record_table(Tag<T>{})); }
};

template <Enumeration T>
struct Codec<T> {
  static constexpr TypeInfo type_info{
      .kind = ValueKind::enumeration, .expected = {}, .enumeration = &enum_table_of<T>};
  static bool read(Reader& reader, T& out) {
    std::int64_t value = 0;
    if (!read_enum(reader, enum_table(Tag<T>{}), value)) return false;
    out = static_cast<T>(value);
    return true;
  }
};

// ---- scalars ----

template <>
struct Codec<std::string> {
  static constexpr TypeInfo type_info{.kind = ValueKind::string, .expected = "a string"};
  static bool read(Reader& reader, std::string& out) { return reader.read_string(out); }
  static void write(ObjectWriter& writer, const std::string& value) { writer.string_value(value); }
};

// Text that is opened plaintext or a credential: read straight into a wiping
// buffer, never through an ordinary string.
template <>
struct Codec<SecretString> {
  static constexpr TypeInfo type_info{.kind = ValueKind::string, .expected = "a string"};
  static bool read(Reader& reader, SecretString& out) {
    if (reader.peek() != '"') return reader.fail_invalid_type(type_info.expected);
    std::string_view text;
    if (!reader.scan_string(text)) return false;
    out = SecretString(text);
    return true;
  }
  static void write(ObjectWriter& writer, const SecretString& value) { writer.string_value(value.view()); }
};

template <>
struct Codec<bool> {
  static constexpr TypeInfo type_info{.kind = ValueKind::boolean, .expected = "a boolean"};
  static bool read(Reader& reader, bool& out) { return reader.read_bool(out); }
};

template <>
struct Codec<double> {
  static constexpr TypeInfo type_info{.kind = ValueKind::number, .expected = "f64"};
  static bool read(Reader& reader, double& out);
};

// Integers accept only JSON integers (1.0 and 1e2 are floats) within the range
// of their type; `name` is the type's name in messages.
template <class T, class Name>
struct IntegerCodec {
  static constexpr TypeInfo type_info{
      .kind = ValueKind::integer,
      .expected = Name::value,
      .min = static_cast<std::int64_t>(std::numeric_limits<T>::min()),
      .max = static_cast<std::uint64_t>(std::numeric_limits<T>::max()),
  };
  static bool read(Reader& reader, T& out) {
    Number n;
    if (!reader.read_number(n, type_info.expected)) return false;
    switch (n.kind) {
      case Number::Kind::floating:
        return reader.fail_invalid_type(n, type_info.expected);
      case Number::Kind::unsigned_integer:
        if (n.u > type_info.max) return reader.fail_invalid_integer(n, type_info.expected);
        out = static_cast<T>(n.u);
        return true;
      case Number::Kind::negative_integer:
        if (n.i < type_info.min) return reader.fail_invalid_integer(n, type_info.expected);
        out = static_cast<T>(n.i);
        return true;
    }
    return false;
  }
  static void write(ObjectWriter& writer, T value) {
    if constexpr (std::is_signed_v<T>) {
      writer.signed_value(value);
    } else {
      writer.unsigned_value(value);
    }
  }
};

#define KORVELLA_JSON_INTEGER_CODEC(type, name)     \
  struct type##_name {                              \
    static constexpr std::string_view value = name; \
  };                                                \
  template <>                                       \
  struct Codec<std::type> : IntegerCodec<std::type, type##_name> {}

KORVELLA_JSON_INTEGER_CODEC(uint8_t, "u8");
KORVELLA_JSON_INTEGER_CODEC(uint16_t, "u16");
KORVELLA_JSON_INTEGER_CODEC(uint32_t, "u32");
KORVELLA_JSON_INTEGER_CODEC(uint64_t, "u64");
KORVELLA_JSON_INTEGER_CODEC(int32_t, "i32");
KORVELLA_JSON_INTEGER_CODEC(int64_t, "i64");
#undef KORVELLA_JSON_INTEGER_CODEC

// A 64-bit count whose messages name it "usize".
struct usize_name {
  static constexpr std::string_view value = "usize";
};
using Usize = IntegerCodec<std::uint64_t, usize_name>;

// Any JSON value kept as it is, for fields the program keeps opaque. Objects keep
// the last of repeated keys; nesting counts against the allowance.
template <>
struct Codec<nlohmann::json> {
  static constexpr TypeInfo type_info{.kind = ValueKind::any, .expected = "any value"};
  static bool read(Reader& reader, nlohmann::json& out);
};

// ---- optional values, lists, maps ----

// `null` gives none; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
  static constexpr TypeInfo type_info = nullable(Codec<T>::type_info);
  static bool read(Reader& reader, std::optional<T>& out) {
    bool was_null = false;
    if (!reader.take_null(was_null)) return false;
    if (was_null) {
      out.reset();
      return true;
    }
    return Codec<T>::read(reader, out.emplace());
  }
  static void write(ObjectWriter& writer, const std::optional<T>& value) requires Writes<Codec<T>, T> {
    if (value) {
      Codec<T>::write(writer, *value);
    } else {
      writer.null_value();
    }
  }
};

// A JSON array; one bad element fails the whole list.
template <class T>
struct Codec<std::vector<T>> {
  static constexpr TypeInfo type_info{
      .kind = ValueKind::list, .expected = "a sequence", .element = &Codec<T>::type_info};
  static bool read(Reader& reader, std::vector<T>& out) {
    if (reader.peek() != '[') return reader.fail_invalid_type(type_info.expected);
    reader.advance();
    if (!reader.enter()) return false;
    bool first = true;
    while (reader.next_element(first)) {
      if constexpr (std::is_same_v<T, bool>) {
        bool value = false;
        if (!Codec<bool>::read(reader, value)) return false;
        out.push_back(value);
      } else {
        if (!Codec<T>::read(reader, out.emplace_back())) return false;
      }
    }
    if (reader.failed()) return false;
    reader.leave();
    return true;
  }
};

// A JSON object of values; a repeated key keeps its last value, order is not kept.
template <class V>
struct Codec<std::unordered_map<std::string, V>> {
  static constexpr TypeInfo type_info{
      .kind = ValueKind::map, .expected = "a map", .element = &Codec<V>::type_info};
  static bool read(Reader& reader, std::unordered_map<std::string, V>& out) {
    if (reader.peek() != '{') return reader.fail_invalid_type(type_info.expected);
    reader.advance();
    if (!reader.enter()) return false;
    bool first = true;
    std::string_view key;
    while (reader.next_member(first, key)) {
      std::string name(key);
      if (!reader.colon()) return false;
      V value{};
      if (!Codec<V>::read(reader, value)) return false;
      out.insert_or_assign(std::move(name), std::move(value));
    }
    if (reader.failed()) return false;
    reader.leave();
    return true;
  }
};

}  // namespace korvella::json
