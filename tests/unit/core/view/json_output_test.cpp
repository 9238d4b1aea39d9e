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
  const std::vector<std::vector<json>> cases = {
      {},
      {json(1)},
      {json::object(), json::array(), json()},
      {json{{"title", "line\nbreak"}, {"labels", {"a", "b"}}, {"subtasks", json::array({json{{"x", {1, 2}}}})}},
       json("a\xff" "b")},
  };
  for (const auto& items : cases) {
    std::ostringstream out;
    write_json_array_pretty(out, items);
    EXPECT_EQ(out.str(), render_json_pretty(json(items), "[]") + "\n");
  }
}

TEST(PrintJsonPretty, WritesValueAndLineBreakToStandardOutput) {
  testing::internal::CaptureStdout();
  print_json_pretty(json{{"applied", true}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n  \"applied\": true\n}\n");
}

}  // namespace
}  // namespace korvella::core::view
