#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "crypto/secret.hpp"

namespace korvella::core::view {

// Small conversions of record values into view members; an absent value is null.

inline nlohmann::json text_or_null(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

inline nlohmann::json text_or_null(const std::optional<crypto::SecretString>& value) {
  return value ? nlohmann::json(std::string(value->view())) : nlohmann::json(nullptr);
}

inline nlohmann::json secret_text(const crypto::SecretString& value) { return std::string(value.view()); }

template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace korvella::core::view
