/*
 * Ties plain structs to the JSON names and descriptions of their fields. Each record has a
 * record_table overload, told apart from the others by the json::Tag type of its parameter, so
 * generic code can ask for the table of a type without a value of it. The functions are inline
 * because several test files may include this header.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "mcp/tool_args.hpp"

// Argument records for the tests of the argument form: between them every
// value word and presence word a tool's record can use.
namespace korvella::mcp::test_args {

struct ItemArg {
  std::optional<std::string> id;
  std::string text;
};

struct StateArg {
  std::string label;
  bool is_default = false;
};

// Covers required and optional members, and lists of texts, numbers and nested records. The nested
// records have tables of their own below.
struct ProbeArgs {
  std::string id;
  std::optional<bool> confirm;
  std::optional<std::int32_t> count;
  std::optional<std::int64_t> since;
  std::optional<double> value;
  std::optional<std::vector<std::string>> names;
  std::optional<std::vector<ItemArg>> items;
  // A plain vector, where items is an optional one, so the two list forms can be compared.
  std::vector<StateArg> states;
  std::optional<std::vector<std::int32_t>> minutes;
  std::optional<std::vector<ItemArg>> replace;
};

inline const json::RecordTable& record_table(json::Tag<ItemArg>) {
  static constexpr json::FieldSpec fields[] = {
      arg<&ItemArg::id>("id", "Keep this item."),
      arg<&ItemArg::text>("text", "The item's text."),
  };
  // Static, because the caller gets a reference that must outlive the call.
  static constexpr json::RecordTable table{"ItemArg", fields, "One item."};
  return table;
}

inline const json::RecordTable& record_table(json::Tag<StateArg>) {
  // is_default states its presence as defaulted and starts as false in the struct; label goes
  // through arg, which is given no presence here.
  static constexpr json::FieldSpec fields[] = {
      arg<&StateArg::label>("label", "The label."),
      json::field<&StateArg::is_default>("is_default", json::Presence::defaulted, "The default state."),
  };
  static constexpr json::RecordTable table{"StateArg", fields, "One state."};
  return table;
}

inline const json::RecordTable& record_table(json::Tag<ProbeArgs>) {
  // replace has the same type as items but is declared as defaulted, so one C++ type appears under
  // two presence words.
  static constexpr json::FieldSpec fields[] = {
      arg<&ProbeArgs::id>("id", "The id."),
      arg<&ProbeArgs::confirm>("confirm", "Apply the change (default false \u2192 dry-run preview)."),
      arg<&ProbeArgs::count>("count", "A count."),
      arg<&ProbeArgs::since>("since", ""),
      arg<&ProbeArgs::value>("value", "A value."),
      arg<&ProbeArgs::names>("names", "Names."),
      arg<&ProbeArgs::items>("items", "Items."),
      arg<&ProbeArgs::states>("states", "States."),
      arg<&ProbeArgs::minutes>("minutes", "Minutes."),
      json::field<&ProbeArgs::replace>("replace", json::Presence::defaulted, "Replacement items."),
  };
  static constexpr json::RecordTable table{"ProbeArgs", fields, "Arguments for the probe."};
  return table;
}

}  // namespace korvella::mcp::test_args
