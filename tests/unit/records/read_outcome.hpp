#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/record.hpp"

namespace korvella::records::testing {

// "ok", or the reading error's message without its position: the positions are
// the reader's own concern and are tested with it.
template <class T>
std::string outcome(std::string_view document) {
  auto result = json::read_json_document<T>(document);
  return result ? "ok" : result.error().message;
}

// The record read from a document that must read.
template <class T>
T read_ok(std::string_view document) {
  auto result = json::read_json_document<T>(document);
  EXPECT_TRUE(result) << document << "\n" << (result ? "" : result.error().text());
  return result ? std::move(*result) : T{};
}

struct Case {
  const char* document;
  const char* expected;
};

// Reads every document as T and compares the outcome.
template <class T, std::size_t N>
void expect_outcomes(const Case (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.document), c.expected) << c.document;
}

}  // namespace korvella::records::testing
