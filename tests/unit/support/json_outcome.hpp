#pragma once

#include <string>
#include <string_view>

#include "json/record.hpp"

namespace korvella::testing {

// "ok", or the message of the reading error of a whole document.
template <class T>
std::string read_message(std::string_view document) {
  auto result = json::read_json_document<T>(document);
  return result ? "ok" : result.error().message;
}

// "ok", or the full error text with its line and column.
template <class T>
std::string read_text(std::string_view document, json::Dialect dialect = json::Dialect::records) {
  auto result = json::read_json_document<T>(document, dialect);
  return result ? "ok" : result.error().text();
}

}  // namespace korvella::testing
