#pragma once

// Included by the .cpp files that declare body tables; brings in the JSON
// writer, which headers keep out.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "endpoints/body_table.hpp"

namespace korvella::endpoints {

// The record as one JSON object, its keys in table order.
nlohmann::ordered_json write_body_object(const BodyTable& table, const void* record);

namespace body {

template <class T>
struct Value;

template <class T>
requires std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, double> ||
    std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint8_t> ||
    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>
struct Value<T> {
  // A double that is not finite is written as null by the JSON writer.
  static nlohmann::ordered_json write(const T& value) { return nlohmann::ordered_json(value); }
};

template <class T>
struct Value<std::vector<T>> {
  static nlohmann::ordered_json write(const std::vector<T>& values) {
    auto array = nlohmann::ordered_json::array();
    for (const T& value : values) array.push_back(Value<T>::write(value));
    return array;
  }
};

template <BodyRecord T>
struct Value<T> {
  static nlohmann::ordered_json write(const T& value) {
    return write_body_object(body_table(BodyTag<T>{}), &value);
  }
};

template <class M>
struct Member;
template <class R, class V>
struct Member<V R::*> {
  using record = R;
  using value = V;
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
inline constexpr bool is_list = false;
template <class T>
inline constexpr bool is_list<std::vector<T>> = true;

template <auto M>
const auto& member_of(const void* record) {
  using R = typename Member<decltype(M)>::record;
  return static_cast<const R*>(record)->*M;
}

inline void put(nlohmann::ordered_json& object, std::string_view key, nlohmann::ordered_json value) {
  object[std::string(key)] = std::move(value);
}

// The key is in every body.
template <auto M>
constexpr BodyField always(std::string_view key) {
  using V = typename Member<decltype(M)>::value;
  static_assert(!is_optional<V>, "a field that may be absent needs a rule for absence");
  return {key, [](nlohmann::ordered_json& object, std::string_view k, const void* record) {
            put(object, k, Value<V>::write(member_of<M>(record)));
          }};
}

// The key is left out when the value is absent.
template <auto M>
constexpr BodyField omitted_when_absent(std::string_view key) {
  using V = typename Member<decltype(M)>::value;
  static_assert(is_optional<V>, "only an optional field can be absent");
  return {key, [](nlohmann::ordered_json& object, std::string_view k, const void* record) {
            const auto& value = member_of<M>(record);
            if (value) put(object, k, Value<typename V::value_type>::write(*value));
          }};
}

// The key is always there, with null when the value is absent.
template <auto M>
constexpr BodyField null_when_absent(std::string_view key) {
  using V = typename Member<decltype(M)>::value;
  static_assert(is_optional<V>, "only an optional field can be absent");
  return {key, [](nlohmann::ordered_json& object, std::string_view k, const void* record) {
            const auto& value = member_of<M>(record);
            put(object, k,
                value ? Value<typename V::value_type>::write(*value) : nlohmann::ordered_json(nullptr));
          }};
}

// A list whose key is left out when it has no entries.
template <auto M>
constexpr BodyField omitted_when_empty(std::string_view key) {
  using V = typename Member<decltype(M)>::value;
  static_assert(is_list<V>, "only a list can be empty");
  return {key, [](nlohmann::ordered_json& object, std::string_view k, const void* record) {
            const auto& value = member_of<M>(record);
            if (!value.empty()) put(object, k, Value<V>::write(value));
          }};
}

// The fields of a nested record written in place, in its table's order, as if
// they were the enclosing record's own: for groups of fields that several
// bodies carry alike.
template <auto M>
constexpr BodyField flattened() {
  using V = typename Member<decltype(M)>::value;
  static_assert(BodyRecord<V>, "only a record with a body table can be written in place");
  return {"", [](nlohmann::ordered_json& object, std::string_view, const void* record) {
            const BodyTable& table = body_table(BodyTag<V>{});
            for (const BodyField& field : table.fields) field.write(object, field.key, &member_of<M>(record));
          }};
}

}  // namespace body
}  // namespace korvella::endpoints
