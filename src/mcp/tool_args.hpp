#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/record.hpp"

// The argument record of a tool is a plain struct declared once, as a json
// record table whose fields are made with `arg`; its reader (below) and its
// JSON Schema (arg_schema.hpp) are both derived from that table:
//
//   struct ListAgentsArgs {
//     std::optional<bool> include_revoked;
//   };
//   const json::RecordTable& record_table(json::Tag<ListAgentsArgs>) {
//     static constexpr json::FieldSpec fields[] = {
//         mcp::arg<&ListAgentsArgs::include_revoked>("include_revoked", "Also list revoked agents ..."),
//     };
//     static constexpr json::RecordTable table{"ListAgentsArgs", fields, "Arguments for `list_agents`."};
//     return table;
//   }
//
// The key is the member's name; fields are listed in declaration order, which
// is the order of the schema's "required" list and of the record's array form.

namespace korvella::mcp {

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
}  // namespace detail

// One argument. A std::optional member may be left out or given null, which
// leaves it unset (its schema admits null and advertises "default": null);
// any other member is required. The rare boolean that reads false when absent
// but refuses null is declared with json::field and Presence::defaulted.
template <auto Member>
constexpr json::FieldSpec arg(std::string_view key, std::string_view description) {
  using Value = typename json::detail::MemberTraits<decltype(Member)>::value;
  return json::field<Member>(key, detail::is_optional<Value> ? json::Presence::optional : json::Presence::required,
                             description);
}

// Reads a call's arguments object (null or none reads as {}) into a record by
// its table: keys visited in ascending byte order, unknown keys skipped, the
// first fault ending the read. The reader's message on failure, such as
// "missing field `id`".
std::optional<std::string> read_arguments_into(const nlohmann::json* arguments, void* record,
                                               const json::RecordTable& table);

template <json::Record R>
std::expected<R, std::string> read_tool_args(const nlohmann::json* arguments) {
  R record{};
  if (auto fault = read_arguments_into(arguments, &record, json::record_table_of<R>()))
    return std::unexpected(std::move(*fault));
  return record;
}

}  // namespace korvella::mcp
