/*
 * Keeps the values of a parsed command by argument id and hands them out by type. Every typed
 * getter goes through slot(), which compares the declared kind with the one asked for, then
 * unpacks the variant. A wrong id or kind is a programming mistake and ends the process, while an
 * argument left out is an ordinary result: false, nullopt or an empty list.
 */
#include "cli/parsed_command.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace korvella::cli {
namespace {

std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::flag:
      return "flag";
    case ArgKind::text:
      return "text";
    case ArgKind::choice:
      return "choice";
    case ArgKind::i32:
      return "i32";
    case ArgKind::i64:
      return "i64";
    case ArgKind::u64:
      return "u64";
    case ArgKind::f64:
      return "f64";
  }
  return "?";
}

template <class T>
std::optional<T> optional_of(const ArgValue& value) {
  // get_if gives null when the variant holds another type, which is how a missing value turns into
  // nullopt.
  if (const auto* v = std::get_if<T>(&value)) return *v;
  return std::nullopt;
}

}  // namespace

// Does not return, and slot() depends on that: it dereferences its iterator right after the check
// for a missing id.
void definition_mismatch(std::string_view id, std::string_view cause) {
  std::fputs(fmt::format("Mismatch between definition and access of `{}`. {}\n", id, cause).c_str(), stderr);
  std::abort();
}

void ParsedCommand::set(const ArgSpec& arg, ArgValue value) {
  // A second value for the same id replaces the first.
  m_values.insert_or_assign(std::string(arg.id), Slot{arg.kind, arg.repeatable, std::move(value)});
}

// Joins the names with single blanks: "task" and "add" give "task add", and an empty path gives an
// empty text.
std::string ParsedCommand::path_text() const {
  std::string text;
  for (const auto& name : m_path) {
    if (!text.empty()) text += ' ';
    text += name;
  }
  return text;
}

// `kinds` lists the kinds a getter accepts, and the message names just the first: text() on an i32
// argument reports "Defined as i32, read as text", though a choice would do as well.
const ParsedCommand::Slot& ParsedCommand::slot(std::string_view id, std::initializer_list<ArgKind> kinds,
                                               bool repeatable) const {
  auto it = m_values.find(id);
  if (it == m_values.end()) definition_mismatch(id, "Argument is not defined by this command");
  const Slot& s = it->second;
  bool kind_ok = false;
  for (ArgKind k : kinds) kind_ok = kind_ok || k == s.kind;
  if (!kind_ok || s.repeatable != repeatable) {
    definition_mismatch(
        id, fmt::format("Defined as {}{}, read as {}{}", s.repeatable ? "a list of " : "", kind_name(s.kind),
                        repeatable ? "a list of " : "", kind_name(*kinds.begin())));
  }
  return s;
}

bool ParsedCommand::flag(std::string_view id) const {
  return optional_of<bool>(slot(id, {ArgKind::flag}, false).value).value_or(false);
}

std::optional<std::string> ParsedCommand::text(std::string_view id) const {
  return optional_of<std::string>(slot(id, {ArgKind::text, ArgKind::choice}, false).value);
}

// The reference points into the stored value, so it must not outlive this command or a later set()
// of the same id.
const std::string& ParsedCommand::required_text(std::string_view id) const {
  const auto* value = std::get_if<std::string>(&slot(id, {ArgKind::text, ArgKind::choice}, false).value);
  if (value == nullptr) definition_mismatch(id, "A required argument has no value");
  return *value;
}

std::vector<std::string> ParsedCommand::texts(std::string_view id) const {
  return optional_of<std::vector<std::string>>(slot(id, {ArgKind::text, ArgKind::choice}, true).value)
      .value_or(std::vector<std::string>{});
}

std::optional<std::int32_t> ParsedCommand::i32(std::string_view id) const {
  auto v = optional_of<std::int64_t>(slot(id, {ArgKind::i32}, false).value);
  if (!v) return std::nullopt;
  // Values of this kind are stored as 64 bits and the cast checks no range, so they have to fit
  // beforehand: 4294967301 would come out as 5.
  return static_cast<std::int32_t>(*v);
}

std::optional<std::int64_t> ParsedCommand::i64(std::string_view id) const {
  return optional_of<std::int64_t>(slot(id, {ArgKind::i64}, false).value);
}

std::optional<std::uint64_t> ParsedCommand::u64(std::string_view id) const {
  return optional_of<std::uint64_t>(slot(id, {ArgKind::u64}, false).value);
}

std::optional<double> ParsedCommand::f64(std::string_view id) const {
  return optional_of<double>(slot(id, {ArgKind::f64}, false).value);
}

}  // namespace korvella::cli
