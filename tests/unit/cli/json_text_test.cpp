/*
 * Pins the JSON text: sorted keys, two blanks per level, and `{}` for a value holding the invalid
 * UTF-8 byte 0xFF.
 */
#include "cli/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvella::cli {
namespace {

TEST(JsonTextOrEmptyObject, PrettyWithTwoBlanksOrEmptyObject) {
  EXPECT_EQ(json_text_or_empty_object(nlohmann::json{{"b", 1}, {"a", {true}}}),
            "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
  EXPECT_EQ(json_text_or_empty_object(nlohmann::json{{"name", "\xff"}}), "{}");
}

}  // namespace
}  // namespace korvella::cli
