/*
 * Tests two guards on imported data: import_sort_order yields a sort order only for an integer
 * that fits 32 bits, and check_plaintext_export accepts a document only if its mode is exactly the
 * text "plaintext".
 */
#include "core/portability/import_export.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::core::portability {
namespace {

using nlohmann::json;

TEST(ImportSortOrderTest, OnlyIntegersWithinThirtyTwoBitsAreKept) {
  // Plain narrowing would turn 4294967297, which is 2^32 + 1, into 1, and the largest unsigned
  // value into -1. 2.0 is refused although it is whole, because JSON holds it as a floating-point
  // number.
  const std::pair<json, std::optional<std::int32_t>> cases[] = {
      {json{{"sortOrder", 7}}, 7},
      {json{{"sortOrder", -2147483648LL}}, std::numeric_limits<std::int32_t>::min()},
      {json{{"sortOrder", 2147483647}}, std::numeric_limits<std::int32_t>::max()},
      // Beyond 32 bits: absent, never wrapped to some other place.
      {json{{"sortOrder", 2147483648LL}}, std::nullopt},
      {json{{"sortOrder", 4294967297LL}}, std::nullopt},
      {json{{"sortOrder", -2147483649LL}}, std::nullopt},
      {json{{"sortOrder", 18446744073709551615ULL}}, std::nullopt},
      {json{{"sortOrder", 1.5}}, std::nullopt},
      {json{{"sortOrder", 2.0}}, std::nullopt},
      {json{{"sortOrder", "3"}}, std::nullopt},
      {json{{"sortOrder", nullptr}}, std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& [element, expected] : cases)
    EXPECT_EQ(import_sort_order(element), expected) << element.dump();
}

TEST(CheckPlaintextExportTest, OnlyTheTextPlaintextPasses) {
  EXPECT_TRUE(check_plaintext_export(json{{"mode", "plaintext"}}).has_value());
  // The comparison is case-sensitive, and an array holding the right word is not the word. A
  // document that is no object must give an error as well.
  for (const json& document :
       {json{{"mode", "ciphertext"}}, json{{"mode", "Plaintext"}}, json{{"format", "x"}},
        json{{"mode", json::array({"plaintext"})}}, json::array()}) {
    const auto checked = check_plaintext_export(document);
    ASSERT_FALSE(checked.has_value()) << document.dump();
    EXPECT_EQ(checked.error().kind(), CliError::Kind::Config);
  }
}

}  // namespace
}  // namespace korvella::core::portability
