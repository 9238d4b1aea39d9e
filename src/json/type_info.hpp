#pragma once

#include <cstdint>
#include <string_view>

namespace korvella::json {

struct RecordTable;
struct EnumTable;

// Names a type for argument-dependent lookup: a record type R is readable once
// `const json::RecordTable& record_table(json::Tag<R>)` is declared beside it, an
// enum E once `const json::EnumTable& enum_table(json::Tag<E>)` is.
template <class T>
struct Tag {};

enum class ValueKind : std::uint8_t { string, boolean, integer, number, list, map, record, enumeration, any };

// What a field's value is, for everything derived from a declaration besides
// reading (JSON Schemas of tool arguments, listings). `expected` is the type's
// name in messages ("a string", "i32", "a sequence"); records and enums name
// themselves through their tables.
struct TypeInfo {
  ValueKind kind;
  std::string_view expected;
  bool nullable = false;
  std::int64_t min = 0;
  std::uint64_t max = 0;
  const TypeInfo* element = nullptr;  // list elements, map values
  const RecordTable& (*record)() = nullptr;
  const EnumTable& (*enumeration)() = nullptr;
};

constexpr TypeInfo nullable(TypeInfo info) {
  info.nullable = true;
  return info;
}

}  // namespace korvella::json
