#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "base/decimal.hpp"

// An argument fills one member of its command's argument record. The member's type
// says what the parser accepts: bool is a flag, std::string (or a path) any text,
// std::int32_t / std::int64_t / std::uint64_t / double a number of that range, an
// enum one of its declared names. std::optional<V> is absent when not given;
// std::vector<V> takes the argument repeatedly (or, for a positional, every further
// word), in command-line order.
namespace korvella::cli {

enum class ArgKind {
  flag,    // no value; false unless given
  text,    // any valid UTF-8 text, exactly as typed
  choice,  // one of the declared names, compared whole and case-sensitively
  i32,     // decimal whole number, -2147483648 to 2147483647
  i64,     // decimal whole number, 64-bit signed
  u64,     // decimal whole number, 0 to 18446744073709551615
  f64,     // decimal floating-point number, or inf / infinity / nan
};

// The record of a command that takes no argument of its own.
struct NoArgs {};

// One name of an enum on the command line. An enum used as an argument value
// declares its names once, found by argument-dependent lookup:
//
//   enum class SortArg { name };
//   constexpr ChoiceName<SortArg> k_sort_names[] = {{SortArg::name, "name"}};
//   constexpr std::span<const ChoiceName<SortArg>> choice_names(SortArg) { return k_sort_names; }
template <class E>
struct ChoiceName {
  E value;
  std::string_view name;
  std::string_view help = {};
};

// A name as the parser and the help page see it.
struct ChoiceSpec {
  std::string_view name;
  std::string_view help = {};
};

// What the command line gave one argument, already checked against its kind: how
// often it was given, and its words (a value argument that was not given holds its
// default, if it has one).
struct ArgInput {
  std::size_t count = 0;
  std::vector<std::string> words;
};

// Stops the program: the declarations and the code reading them disagree about a
// record's type. Never a user's error.
[[noreturn]] void definition_mismatch(std::string_view id, std::string_view cause);

// The record inside `record`, which must hold an Args.
template <class Args>
Args& record_of(std::any& record) {
  Args* args = std::any_cast<Args>(&record);
  if (args == nullptr) definition_mismatch(typeid(Args).name(), "The command's record is of another type");
  return *args;
}
template <class Args>
const Args& record_of(const std::any& record) {
  const Args* args = std::any_cast<Args>(&record);
  if (args == nullptr) definition_mismatch(typeid(Args).name(), "The command's record is of another type");
  return *args;
}

namespace detail {

// One value as its member type holds it.
template <class V, class = void>
struct ValueType;

template <>
struct ValueType<std::string> {
  static constexpr ArgKind kind = ArgKind::text;
  static std::string read(const std::string& word) { return word; }
};
template <>
struct ValueType<std::filesystem::path> {
  static constexpr ArgKind kind = ArgKind::text;
  static std::filesystem::path read(const std::string& word) { return word; }
};

template <class Int, ArgKind Kind>
struct IntegerType {
  static constexpr ArgKind kind = Kind;
  static Int read(const std::string& word) {
    const auto value = parse_decimal_integer<Int>(word);
    if (!value) definition_mismatch(word, "A number the parser admitted does not read");
    return *value;
  }
};
template <>
struct ValueType<std::int32_t> : IntegerType<std::int32_t, ArgKind::i32> {};
template <>
struct ValueType<std::int64_t> : IntegerType<std::int64_t, ArgKind::i64> {};
template <>
struct ValueType<std::uint64_t> : IntegerType<std::uint64_t, ArgKind::u64> {};

template <>
struct ValueType<double> {
  static constexpr ArgKind kind = ArgKind::f64;
  static double read(const std::string& word) {
    const auto value = parse_decimal_float(word);
    if (!value) definition_mismatch(word, "A number the parser admitted does not read");
    return *value;
  }
};

template <class E>
struct ValueType<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr ArgKind kind = ArgKind::choice;
  static std::vector<ChoiceSpec> choices() {
    std::vector<ChoiceSpec> specs;
    for (const ChoiceName<E>& c : choice_names(E{})) specs.push_back({c.name, c.help});
    return specs;
  }
  static E read(const std::string& word) {
    for (const ChoiceName<E>& c : choice_names(E{}))
      if (c.name == word) return c.value;
    definition_mismatch(word, "A name the parser admitted is not among the enum's names");
  }
};

template <class V>
std::vector<ChoiceSpec> choices_of() {
  if constexpr (ValueType<V>::kind == ArgKind::choice) {
    return ValueType<V>::choices();
  } else {
    return {};
  }
}

// How a member of type T is filled: a plain value, an optional one, a list, or a flag.
template <class T>
struct MemberType {
  using Value = T;
  static constexpr bool list = false;
  static constexpr bool optional = false;
  static void fill(T& member, const ArgInput& input) {
    if (!input.words.empty()) member = ValueType<T>::read(input.words.front());
  }
};

template <>
struct MemberType<bool> {
  static constexpr bool list = false;
  static constexpr bool optional = true;  // false when absent
  static void fill(bool& member, const ArgInput& input) { member = input.count > 0; }
};

template <class V>
struct MemberType<std::optional<V>> {
  using Value = V;
  static constexpr bool list = false;
  static constexpr bool optional = true;
  static void fill(std::optional<V>& member, const ArgInput& input) {
    if (input.words.empty()) {
      member.reset();
    } else {
      member = ValueType<V>::read(input.words.front());
    }
  }
};

template <class V>
struct MemberType<std::vector<V>> {
  using Value = V;
  static constexpr bool list = true;
  static constexpr bool optional = true;  // empty when absent
  static void fill(std::vector<V>& member, const ArgInput& input) {
    member.clear();
    for (const std::string& word : input.words) member.push_back(ValueType<V>::read(word));
  }
};

template <class T>
constexpr ArgKind kind_of() {
  if constexpr (std::is_same_v<T, bool>) {
    return ArgKind::flag;
  } else {
    return ValueType<typename MemberType<T>::Value>::kind;
  }
}

template <class T>
std::vector<ChoiceSpec> member_choices() {
  if constexpr (std::is_same_v<T, bool>) {
    return {};
  } else {
    return choices_of<typename MemberType<T>::Value>();
  }
}

}  // namespace detail

// The record member an argument fills, written as a member pointer in the
// declaration: `.field = &TaskAddArgs::project`.
class ArgField {
 public:
  ArgField() = default;

  template <class Record, class T>
  ArgField(T Record::*member)  // NOLINT: converting on purpose, for the declarations
      : m_kind(detail::kind_of<T>()),
        m_list(detail::MemberType<T>::list),
        m_optional(detail::MemberType<T>::optional),
        m_choices(detail::member_choices<T>()),
        m_record(&typeid(Record)),
        m_new_record([] { return std::any(Record{}); }),
        m_fill([member](std::any& record, const ArgInput& input) {
          detail::MemberType<T>::fill(record_of<Record>(record).*member, input);
        }) {}

  bool bound() const { return m_record != nullptr; }
  ArgKind kind() const { return m_kind; }
  bool list() const { return m_list; }
  // Whether the member can say "not given" (optional, flag or list).
  bool may_be_absent() const { return m_optional; }
  const std::vector<ChoiceSpec>& choices() const { return m_choices; }
  // The record type the member belongs to; null when unbound.
  const std::type_info* record() const { return m_record; }
  std::any new_record() const { return m_new_record ? m_new_record() : std::any(); }
  void fill(std::any& record, const ArgInput& input) const { m_fill(record, input); }

 private:
  ArgKind m_kind = ArgKind::flag;
  bool m_list = false;
  bool m_optional = true;
  std::vector<ChoiceSpec> m_choices;
  const std::type_info* m_record = nullptr;
  std::any (*m_new_record)() = nullptr;
  std::function<void(std::any&, const ArgInput&)> m_fill;
};

}  // namespace korvella::cli
