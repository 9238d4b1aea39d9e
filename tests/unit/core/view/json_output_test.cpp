/*
 * Checks the JSON text the output helpers produce, byte for byte. render_json_pretty and
 * render_json_compact work on one whole value; write_json_array_pretty and JsonArrayWriter stream
 * an array item by item. The streamed form is compared with the rendered one plus a line break, so
 * a change to layout or escaping must be made for both.
 */
#include "core/view/json_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace korvella::core::view {
namespace {

using nlohmann::json;

TEST(RenderJsonPretty, TwoSpaceIndentAndKeysInByteOrder) {
  json view;
  view["title"] = "T";
  view["__undecryptable"] = {"project"};
  view["Zeta"] = 1;
  view["labels"] = json::array();
  view["subtasks"] = json::array({json::object()});
  // 'Z' is 0x5A, '_' is 0x5F and lower-case letters start at 0x61, hence this order. Empty arrays
  // and objects stay on one line.
  EXPECT_EQ(render_json_pretty(view, "{}"),
            "{\n"
            "  \"Zeta\": 1,\n"
            "  \"__undecryptable\": [\n"
            "    \"project\"\n"
            "  ],\n"
            "  \"labels\": [],\n"
            "  \"subtasks\": [\n"
            "    {}\n"
            "  ],\n"
            "  \"title\": \"T\"\n"
            "}");
}

TEST(RenderJsonPretty, WritesUtf8AsIsAndReplacesBrokenBytes) {
  EXPECT_EQ(render_json_pretty(json("Stra\u00dfe \u2014 ok"), "{}"), "\"Stra\u00dfe \u2014 ok\"");
  // The literal is split because \xffb would be read as one hex escape. The lone 0xFF is not valid
  // UTF-8 and becomes U+FFFD instead of making the dump throw.
  EXPECT_EQ(render_json_pretty(json(std::string("a\xff"
                                                "b")),
                               "{}"),
            "\"a\uFFFDb\"");
  EXPECT_EQ(render_json_pretty(json("tab\tquote\""), "{}"), "\"tab\\tquote\\\"\"");
}

TEST(RenderJsonCompact, OneLine) {
  EXPECT_EQ(render_json_compact(json{{"b", 1}, {"a", "x"}}), "{\"a\":\"x\",\"b\":1}");
  EXPECT_EQ(render_json_compact(json()), "null");
  EXPECT_EQ(render_json_compact(json(2.5)), "2.5");
}

// The streamed array must be byte for byte what rendering the whole array
// gives: scripts parse it, and people diff it.
TEST(WriteJsonArrayPretty, SameBytesAsRenderingTheWholeArray) {
  // Both ends of the integer range are here: the lowest signed value, written as a subtraction
  // because its magnitude does not fit a long long literal, and the highest unsigned one. The
  // broken text has a lead byte followed by '(' and a three-byte sequence cut after two.
  const std::vector<std::vector<json>> cases = {
      {},
      {json(1)},
      {json::object(), json::array(), json()},
      {json{{"title", "line\nbreak"},
            {"labels", {"a", "b"}},
            {"subtasks", json::array({json{{"x", {1, 2}}}})}},
       json("a\xff"
            "b")},
      // Every kind of value the writer handles itself or hands back to the library.
      {json{{"i", -9223372036854775807LL - 1},
            {"u", 18446744073709551615ULL},
            {"zero", 0},
            {"f", 2.5},
            {"tiny", 1e-300},
            {"t", true},
            {"n", nullptr},
            {"empty", ""}},
       json{{"ctl", std::string("a\x01\x1f\x7f")},
            {"esc", "back\\slash \"q\" \b\f\r\t"},
            {"utf8", "Stra\u00dfe \u2014 \U0001F600"},
            {"broken", std::string("\xc3(\xe2\x82")}},
       json{{"key \"quoted\"\n", json::object()},
            {"\u00e9", json::array({json::array(), json::object()})},
            {"deep", json::array({json::array({json::array({1})})})}},
       json::binary({1, 2, 3})},
  };
  for (const auto& items : cases) {
    std::ostringstream out;
    write_json_array_pretty(out, items);
    EXPECT_EQ(out.str(), render_json_pretty(json(items), "[]") + "\n");
  }
}

// Thousands of items leave in batches: the bytes are the same whole, and a
// writer let go before finish() has written every item it was given.
TEST(JsonArrayWriter, ALongArrayComesOutWholeInBatches) {
  std::vector<json> items;
  for (int i = 0; i < 3000; ++i) items.push_back(json{{"id", i}, {"title", std::string(40, 'a' + i % 26)}});
  std::ostringstream whole;
  write_json_array_pretty(whole, items);
  EXPECT_EQ(whole.str(), render_json_pretty(json(items), "[]") + "\n");
  // An item takes about 81 bytes, so 3000 make roughly 242,000, above the 196,608 demanded here.
  ASSERT_GT(whole.str().size(), std::size_t{3} << 16);

  std::ostringstream cut;
  {
    JsonArrayWriter writer(cut);
    for (const json& item : items) writer.add(item);
  }
  // finish() was not called, so the closing bracket and its line breaks, three bytes, are missing,
  // and no comma trails the last item.
  EXPECT_EQ(cut.str(), whole.str().substr(0, whole.str().size() - std::string_view("\n]\n").size()));
}

TEST(PrintJsonPretty, WritesValueAndLineBreakToStandardOutput) {
  ::testing::internal::CaptureStdout();
  print_json_pretty(json{{"applied", true}});
  // Reading the capture also ends it, which gives stdout back to later tests.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\n  \"applied\": true\n}\n");
}

}  // namespace
}  // namespace korvella::core::view
