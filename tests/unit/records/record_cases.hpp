#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "json/record.hpp"
#include "support/json_outcome.hpp"

namespace korvella::testing {

// The record read from a document that must read.
template <class T>
T read_ok(std::string_view document) {
  auto result = json::read_json_document<T>(document);
  EXPECT_TRUE(result) << document << "\n" << (result ? "" : result.error().text());
  return result ? std::move(*result) : T{};
}

struct Case {
  std::string document;
  const char* message;  // "ok", or the reading error's message
};

// Reads every document as T and compares the outcome with its message.
template <class T, std::size_t N>
void expect_messages(const Case (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(read_message<T>(c.document), c.message) << c.document;
}

// Opened plaintext as comparable text.
inline std::optional<std::string> text(const std::optional<SecretString>& secret) {
  if (!secret) return std::nullopt;
  return std::string(secret->view());
}
inline std::string text(const SecretString& secret) { return std::string(secret.view()); }

}  // namespace korvella::testing
