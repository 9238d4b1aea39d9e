#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/secret.hpp"

namespace korvella::core::view {

// Small conversions of record values into view members; an absent value is null.

inline nlohmann::json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

inline nlohmann::json text_or_null(const std::optional<SecretString>& value) {
  return value ? nlohmann::json(std::string(value->view())) : nlohmann::json(nullptr);
}

inline nlohmann::json secret_text(const SecretString& value) { return std::string(value.view()); }

template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// The length of the list that came with a record, or the record's own
// counter when the service sent the counter without the list.
template <class List, class Count>
std::uint64_t count_or(const List& list, Count fallback) {
  return list.empty() ? static_cast<std::uint64_t>(fallback) : list.size();
}

}  // namespace korvella::core::view
