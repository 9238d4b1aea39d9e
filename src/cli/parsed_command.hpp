#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// One argument's parsed value: absent, a flag, one text, a list of texts, or a number.
using ArgValue = std::variant<std::monostate, bool, std::string, std::vector<std::string>, std::int64_t,
                              std::uint64_t, double>;

// The command that the parser chose and its own arguments, typed by their
// declarations. Handlers read their fields by id; asking for an id the command
// does not declare, or under another kind, is a program fault that stops the
// process (the definitions and the handlers disagree).
class ParsedCommand {
 public:
  ParsedCommand() = default;
  ParsedCommand(const CommandSpec* spec, std::vector<std::string> path)
      : m_spec(spec), m_path(std::move(path)) {}

  // Declares an argument with its value (std::monostate when absent).
  void set(const ArgSpec& arg, ArgValue value);

  // The chosen command's declaration; null only for a default-constructed value.
  const CommandSpec* spec() const { return m_spec; }
  // Command names from the top level down (aliases resolved): {"task", "relation", "add"}.
  const std::vector<std::string>& path() const { return m_path; }
  std::string path_text() const;

  bool flag(std::string_view id) const;
  std::optional<std::string> text(std::string_view id) const;  // text and choice arguments
  const std::string& required_text(std::string_view id) const;
  std::vector<std::string> texts(std::string_view id) const;  // repeatable arguments, in command-line order
  std::optional<std::int32_t> i32(std::string_view id) const;
  std::optional<std::int64_t> i64(std::string_view id) const;
  std::optional<std::uint64_t> u64(std::string_view id) const;
  std::optional<double> f64(std::string_view id) const;

 private:
  struct Slot {
    ArgKind kind;
    bool repeatable;
    ArgValue value;
  };
  const Slot& slot(std::string_view id, std::initializer_list<ArgKind> kinds, bool repeatable) const;

  const CommandSpec* m_spec = nullptr;
  std::vector<std::string> m_path;
  std::map<std::string, Slot, std::less<>> m_values;
};

// Stops the program: a reader asked for a field under another type than its
// definition declares.
[[noreturn]] void definition_mismatch(std::string_view id, std::string_view cause);

}  // namespace korvella::cli
