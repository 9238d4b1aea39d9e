#include "core/view/json_text_writer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvella::core::view {
namespace {

using nlohmann::json;

// Texts at every edge of what is written through, escaped, or handed back to
// the library: the writer must give nlohmann's bytes for each of them.
std::vector<std::string> edge_texts() {
  std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",
      "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf",
      // Not UTF-8: overlong, surrogate, above U+10FFFF, cut short, stray continuation, invalid lead.
      "\xc0\x80",
      "\xc1\xbf",
      "\xe0\x80\x80",
      "\xed\xa0\x80",
      "\xf0\x80\x80\x80",
      "\xf4\x90\x80\x80",
      "cut \xe2\x82",
      "cut \xf0\x9f\x98",
      "\x80 stray",
      "\xf5\x80\x80\x80",
      "\xff",
  };
  std::string long_text;
  for (int i = 0; i < 20000; ++i) long_text += "line \"" + std::to_string(i) + "\"\n\t\xc3\xa9";
  texts.push_back(long_text);
  return texts;
}

std::vector<json> edge_values() {
  std::vector<json> values = {json(),          json(true),       json(false),         json(0),    json(-1),
                              json(INT64_MIN), json(UINT64_MAX), json(2.5),           json(-0.0), json(1e300),
                              json::object(),  json::array(),    json::binary({1, 2})};
  json nested = json::object();
  for (const std::string& text : edge_texts()) {
    values.push_back(json(text));
    nested[text] = json::array({text, json::object(), json::array({json::array()}), 7});
  }
  values.push_back(nested);
  values.push_back(json::array({nested, json{{"a", {{"b", {{"c", nullptr}}}}}}}));
  return values;
}

std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

TEST(JsonTextWriter, WritesTheLibrarysBytesWithBrokenTextReplaced) {
  const auto replace = json::error_handler_t::replace;
  for (const json& value : edge_values()) {
    std::string compact;
    append_json_compact(compact, value);
    EXPECT_EQ(compact, value.dump(-1, ' ', false, replace));
    for (int depth : {0, 1, 3}) {
      std::string pretty = "prefix ";
      append_json_pretty(pretty, value, depth);
      EXPECT_EQ(pretty,
                "prefix " + indented(value.dump(2, ' ', false, replace), std::string(depth * 2, ' ')));
    }
  }
}

TEST(JsonTextWriter, RefusesBrokenTextAsTheLibraryDoes) {
  for (const json& value : edge_values()) {
    bool library_refuses = false;
    std::string expected;
    try {
      expected = value.dump(2);
    } catch (const json::type_error&) {
      library_refuses = true;
    }
    std::string pretty;
    if (library_refuses) {
      EXPECT_THROW(append_json_pretty(pretty, value, 0, BrokenText::refuse), json::type_error)
          << value.dump(-1, ' ', true, json::error_handler_t::replace);
      EXPECT_THROW(append_json_compact(pretty, value, BrokenText::refuse), json::type_error);
    } else {
      append_json_pretty(pretty, value, 0, BrokenText::refuse);
      EXPECT_EQ(pretty, expected);
    }
  }
}

// The inside of a string is what the compact writer puts between its quotes,
// and a text that is refused there is refused here too.
TEST(JsonTextWriter, WritesTheInsideOfAStringAsBetweenItsQuotes) {
  for (const std::string& text : edge_texts()) {
    std::string quoted;
    append_json_compact(quoted, json(text));
    std::string body = "before ";
    append_json_string_body(body, text);
    EXPECT_EQ(body, "before " + quoted.substr(1, quoted.size() - 2));

    std::string strict;
    try {
      append_json_compact(strict, json(text), BrokenText::refuse);
    } catch (const json::type_error&) {
      EXPECT_THROW(append_json_string_body(body, text, BrokenText::refuse), json::type_error);
      continue;
    }
    std::string strict_body;
    append_json_string_body(strict_body, text, BrokenText::refuse);
    EXPECT_EQ(strict_body, strict.substr(1, strict.size() - 2));
  }
}

// A document written straight into another one's string must be exactly the
// pretty text escaped afterwards, at every depth, and refuse what the pretty
// writer refuses.
TEST(JsonTextWriter, WritesPrettyTextAsTheInsideOfAString) {
  for (const json& value : edge_values()) {
    for (const BrokenText broken : {BrokenText::replace, BrokenText::refuse}) {
      for (int depth : {0, 2}) {
        std::string pretty;
        try {
          append_json_pretty(pretty, value, depth, broken);
        } catch (const json::type_error&) {
          std::string nested;
          EXPECT_THROW(append_json_pretty_string_body(nested, value, depth, broken), json::type_error);
          continue;
        }
        std::string expected = "head ";
        append_json_string_body(expected, pretty);
        std::string nested = "head ";
        append_json_pretty_string_body(nested, value, depth, broken);
        EXPECT_EQ(nested, expected) << value.dump(-1, ' ', true, json::error_handler_t::replace);
      }
    }
  }
}

}  // namespace
}  // namespace korvella::core::view
