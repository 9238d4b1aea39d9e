#include "core/view/json_output.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

TEST(PrintJsonPretty, WritesValueAndLineBreakToStandardOutput) {
  testing::internal::CaptureStdout();
  print_json_pretty(json{{"applied", true}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\n  \"applied\": true\n}\n");
}

}  // namespace
}  // namespace korvella::core::view
