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
      // C1 and bidi controls beside their neighbours that stand as they are (NBSP, U+2029, U+2065).
      "c1 \xc2\x80\xc2\x9b\xc2\x9f \xc2\xa0 bidi \xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9 "
      "\xe2\x80\xa9\xe2\x81\xa5",
      "broken beside a control \xc2\x85\xff\x7f\xe2\x80\xae",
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

// nlohmann's text with what the writer escapes beyond it: DEL, the C1 controls
// and the bidi controls, which the library writes as they are (only inside
// strings, in valid UTF-8).
std::string terminal_safe(const std::string& library_text) {
  static const std::pair<std::string_view, std::string_view> k_controls[] = {
      {"\x7f", "\\u007f"},         {"\xc2\x80", "\\u0080"},     {"\xc2\x85", "\\u0085"},
      {"\xc2\x9b", "\\u009b"},     {"\xc2\x9f", "\\u009f"},     {"\xe2\x80\xaa", "\\u202a"},
      {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa6", "\\u2066"}, {"\xe2\x81\xa9", "\\u2069"},
  };
  std::string text = library_text;
  for (const auto& [raw, escaped] : k_controls) {
    for (std::size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at + escaped.size()))
      text.replace(at, raw.size(), escaped);
  }
  return text;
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
    EXPECT_EQ(compact, terminal_safe(value.dump(-1, ' ', false, replace)));
    for (int depth : {0, 1, 3}) {
      std::string pretty = "prefix ";
      append_json_pretty(pretty, value, depth);
      EXPECT_EQ(pretty, "prefix " + indented(terminal_safe(value.dump(2, ' ', false, replace)),
                                             std::string(depth * 2, ' ')));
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
      EXPECT_EQ(pretty, terminal_safe(expected));
    }
  }
}

// What reaches a terminal through printed JSON: DEL, the C1 controls and the
// bidi controls as \u escapes like the C0 ones, at both layers and in a text
// that is not UTF-8 too; the escaped text reads back as exactly the text.
TEST(JsonTextWriter, WritesTerminalControlsAsEscapes) {
  const std::string text = "T\x7f|\xc2\x9b[31m|\xc2\x85|\xe2\x80\xaegpj.exe|\xe2\x81\xa6|\xc2\xa0|\x1b";
  const std::string written = R"("T\u007f|\u009b[31m|\u0085|\u202egpj.exe|\u2066|)"
                              "\xc2\xa0"
                              R"(|\u001b")";
  std::string compact;
  append_json_compact(compact, json(text));
  EXPECT_EQ(compact, written);
  EXPECT_EQ(json::parse(compact), json(text));

  std::string nested;
  append_json_pretty_string_body(nested, json(text), 0);
  std::string expected_nested;
  append_json_string_body(expected_nested, written);
  EXPECT_EQ(nested, expected_nested);
  EXPECT_TRUE(nested.starts_with(R"(\"T\\u007f|\\u009b[31m|)")) << nested;

  std::string broken;
  append_json_compact(broken, json(std::string("\xc2\x85\xff\xe2\x80\xae")));
  EXPECT_EQ(broken, "\"\\u0085\xef\xbf\xbd\\u202e\"");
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
