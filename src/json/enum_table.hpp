#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "json/codec.hpp"

// An enum is read from its variant's name, declared once:
//
//   enum class ResourceKind { Task, Project };
//   const json::EnumTable& enum_table(json::Tag<ResourceKind>);   // header
//
//   const json::EnumTable& enum_table(json::Tag<ResourceKind>) {  // .cpp
//     static constexpr json::EnumVariant variants[] = {
//         json::variant(ResourceKind::Task, "Task"),
//         json::variant(ResourceKind::Project, "Project"),
//     };
//     static constexpr json::EnumTable table{"ResourceKind", variants};
//     return table;
//   }

namespace korvella::json {

struct EnumVariant {
  std::string_view text;
  std::int64_t value;
  std::string_view description = {};
};

struct EnumTable {
  std::string_view name;
  std::span<const EnumVariant> variants;
  std::string_view description = {};
};

template <class E>
constexpr EnumVariant variant(E value, std::string_view text, std::string_view description = {}) {
  return EnumVariant{text, static_cast<std::int64_t>(value), description};
}

// The variant whose text is exactly this, or null.
const EnumVariant* find_variant(const EnumTable& table, std::string_view text);
// The variants as messages list them: "`Task` or `Project`".
std::string expected_variants(const EnumTable& table);

}  // namespace korvella::json
