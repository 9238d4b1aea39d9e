#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/secret.hpp"
#include "json/codec.hpp"
#include "json/object_writer.hpp"
#include "json/read_error.hpp"
#include "json/reader.hpp"
#include "json/type_info.hpp"

// Records are declared once, as a table of fields, and read by one routine in
// both of their forms: a JSON object keyed by field name, or a JSON array with
// the fields by position in declaration order.
//
//   struct TaskLabel {
//     std::string id;
//     std::optional<std::string> encrypted_content;
//   };
//   const json::RecordTable& record_table(json::Tag<TaskLabel>);   // header
//
//   const json::RecordTable& record_table(json::Tag<TaskLabel>) {  // .cpp
//     using enum json::Presence;
//     static constexpr json::FieldSpec fields[] = {
//         json::field<&TaskLabel::id>("id", required),
//         json::field<&TaskLabel::encrypted_content>("encryptedContent", defaulted),
//     };
//     static constexpr json::RecordTable table{"TaskLabel", fields};
//     return table;
//   }
//
// A defaulted field keeps the value the struct's default member initializer
// gives it, so a record's defaults are written once, in the struct. The table
// is found by argument-dependent lookup: declare it in the record's namespace,
// or in korvella::json for a type that another layer owns.
// Then json::read<TaskLabel>(reader), json::read<std::vector<TaskLabel>>(reader)
// and json::read_json_document<TaskLabel>(text) read it.
//
// A record that is also written (a sealed document, a request's JSON) is
// written from the same table: json::write_json_object(record) gives one
// compact object with the keys in declaration order. An absent optional value
// is written as null, or left out when its field is declared
// `.omitted_when_absent()`.

namespace korvella::json {

// What an absent key, a JSON null and a short array do to a field:
//   required:  absent fails "missing field"; null is read by the type (so it
//              fails unless the type is optional); missing at the end of the
//              array form fails "invalid length".
//   optional:  absent gives the default (none); in the array form it is
//              required like a required field (tool arguments: defaulted).
//   defaulted: absent, or missing at the end of the array form, gives the
//              default; null is read by the type.
enum class Presence : std::uint8_t { required, optional, defaulted };

struct FieldSpec {
  std::string_view key;
  Presence presence;
  bool (*read)(Reader& reader, void* record);
  void* (*member)(void* record);  // the field inside a record
  const TypeInfo* type;
  std::string_view description;
  // Writes the key and the value; null for a value type that is only read.
  void (*write)(ObjectWriter& writer, const FieldSpec& field, const void* record) = nullptr;
  bool omit_when_absent = false;
  bool object_only = false;

  // The same field, whose absent value leaves the key out rather than writing null.
  constexpr FieldSpec omitted_when_absent() const {
    FieldSpec field = *this;
    field.omit_when_absent = true;
    return field;
  }

  // The same field, read only from the object form: a member added to a record
  // after its array form was fixed. Such fields come last in the table; the
  // array form, its length and its messages end before the first of them.
  constexpr FieldSpec object_form_only() const {
    FieldSpec field = *this;
    field.object_only = true;
    return field;
  }
};

struct RecordTable {
  std::string_view name;              // "Task": messages say "struct Task"
  std::span<const FieldSpec> fields;  // declaration order = array positions (object_only fields excepted)
  std::string_view description = {};
};

namespace detail {
template <class M>
struct MemberTraits;
template <class R, class V>
struct MemberTraits<V R::*> {
  using record = R;
  using value = V;
};

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

template <class R, auto Member, class C>
constexpr auto field_writer() {
  using V = typename MemberTraits<decltype(Member)>::value;
  if constexpr (Writes<C, V>) {
    return +[](ObjectWriter& writer, const FieldSpec& field, const void* record) {
      const V& value = static_cast<const R*>(record)->*Member;
      if constexpr (is_optional<V>) {
        if (!value && field.omit_when_absent) return;
      }
      writer.key(field.key);
      C::write(writer, value);
    };
  } else {
    return static_cast<void (*)(ObjectWriter&, const FieldSpec&, const void*)>(nullptr);
  }
}
}  // namespace detail

// One field of record R: the member it fills, its key, its presence; C is the
// codec that reads it (the member type's by default, Usize for counts named
// "usize"). R is named only where the member is inherited from a base.
template <class R, auto Member, class C = Codec<typename detail::MemberTraits<decltype(Member)>::value>>
constexpr FieldSpec field(std::string_view key, Presence presence, std::string_view description = {}) {
  static_assert(std::is_base_of_v<typename detail::MemberTraits<decltype(Member)>::record, R>);
  return FieldSpec{
      key,
      presence,
      [](Reader& reader, void* record) { return C::read(reader, static_cast<R*>(record)->*Member); },
      [](void* record) -> void* { return &(static_cast<R*>(record)->*Member); },
      &C::type_info,
      description,
      detail::field_writer<R, Member, C>(),
  };
}

template <auto Member, class C = Codec<typename detail::MemberTraits<decltype(Member)>::value>>
constexpr FieldSpec field(std::string_view key, Presence presence, std::string_view description = {}) {
  return field<typename detail::MemberTraits<decltype(Member)>::record, Member, C>(key, presence,
                                                                                   description);
}

// The position of the field with this key (exact, case-sensitive), or the field
// count for a key the record does not have.
std::size_t field_from_key(const RecordTable& table, std::string_view key);

// Reads one value of type T standing next in the reader: a record, a list, an
// optional record, anything with a codec. For readers nested in other readers.
template <class T>
ReadResult<T> read(Reader& reader) {
  T value{};
  if (!Codec<T>::read(reader, value)) return std::unexpected(reader.error());
  return value;
}

// Reads a whole document into a value the caller made, e.g. a list with room
// reserved for the records it will hold (a list is appended to).
template <class T>
ReadResult<void> read_json_document_into(std::string_view document, T& value,
                                         Dialect dialect = Dialect::records) {
  Reader reader(document, dialect);
  if (!Codec<T>::read(reader, value) || !reader.finish_document()) return std::unexpected(reader.error());
  return {};
}

// Reads a whole document: one value of type T, then nothing but whitespace.
template <class T>
ReadResult<T> read_json_document(std::string_view document, Dialect dialect = Dialect::records) {
  T value{};
  if (auto read = read_json_document_into(document, value, dialect); !read) return std::unexpected(read.error());
  return value;
}

// Writes a record as one compact JSON object from its table; the first fault
// (a field of a type that is only read, text that is not UTF-8) as its message.
std::expected<SecretBytes, std::string> write_record(const void* record, const RecordTable& table);

template <Record T>
std::expected<SecretBytes, std::string> write_json_object(const T& record) {
  return write_record(&record, record_table(Tag<T>{}));
}

// The same for callers above the records: a reading failure becomes the
// program's Json error carrying the full text ("... at line L column C").
template <class T>
Result<T> decode_json(std::string_view document) {
  auto value = read_json_document<T>(document);
  if (!value) return std::unexpected(to_cli_error(value.error()));
  return std::move(*value);
}

}  // namespace korvella::json
