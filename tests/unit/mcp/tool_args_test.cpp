/*
 * Pins down how tool arguments are read from JSON into a record, using the probe record and the
 * item and state records nested in it. The message tests write arguments as text and compare the
 * one fault reported, or "ok"; the last test looks at the values themselves. Together they fix the
 * wording, the order in which faults are found, and the conversions allowed.
 */
#include "mcp/tool_args.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/probe_args.hpp"

namespace korvella::mcp {
namespace {

using test_args::ProbeArgs;

// "ok", or the reader's message, for an arguments object written as text.
std::string read_fault(std::string_view arguments) {
  const nlohmann::json object = nlohmann::json::parse(arguments);
  auto read = read_tool_args<ProbeArgs>(&object);
  return read ? "ok" : read.error();
}

// The two required members without their braces, so that a row built on them can only fail through
// what it adds.
constexpr std::string_view k_base = R"("id":"t","states":[])";

// A row that adds states repeats a key already in the base. The JSON parser keeps the last value,
// so the row's own states are the ones read.
std::string with(std::string_view members) { return "{" + std::string(k_base) + "," + std::string(members) + "}"; }

TEST(ToolArgs, MessagesFollowTheValueWords) {
  struct Case {
    std::string arguments;
    std::string fault;
  };
  // An integer may fill an f64, but a float never fills an integer field, not even 2.0. Nested
  // records can be objects or arrays in field order: [null,"t"] is an item without an id. Too
  // short an array reports the index of the element it lacks, so [] and ["only"] both say 1, the
  // place of text. A state may leave out is_default, but may not set it to null.
  const Case cases[] = {
      {with(R"("count":2147483647)"), "ok"},
      {with(R"("count":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {with(R"("count":-2147483649)"), "invalid value: integer `-2147483649`, expected i32"},
      {with(R"("count":2.0)"), "invalid type: floating point `2.0`, expected i32"},
      {with(R"("count":"2")"), "invalid type: string \"2\", expected i32"},
      {with(R"("since":-9223372036854775808)"), "ok"},
      {with(R"("since":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(R"("since":5.0)"), "invalid type: floating point `5.0`, expected i64"},
      {with(R"("since":1e21)"), "invalid type: floating point `1e+21`, expected i64"},
      {with(R"("value":3)"), "ok"},
      {with(R"("value":"3")"), "invalid type: string \"3\", expected f64"},
      {with(R"("confirm":"true")"), "invalid type: string \"true\", expected a boolean"},
      {with(R"("confirm":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("confirm":null,"names":null,"count":null)"), "ok"},
      {with(R"("names":[])"), "ok"},
      {with(R"("names":["a",null])"), "invalid type: null, expected a string"},
      {with(R"("names":"a")"), "invalid type: string \"a\", expected a sequence"},
      {with(R"("minutes":[1,2.5])"), "invalid type: floating point `2.5`, expected i32"},
      {with(R"("items":["s"])"), "invalid type: string \"s\", expected struct ItemArg"},
      {with(R"("items":[null])"), "invalid type: null, expected struct ItemArg"},
      {with(R"("items":[["only"]])"), "invalid length 1, expected struct ItemArg with 2 elements"},
      {with(R"("items":[[]])"), "invalid length 1, expected struct ItemArg with 2 elements"},
      {with(R"("items":[[null,"t","x"]])"), "invalid length 3, expected fewer elements in array"},
      {with(R"("items":[[null,"t"],{"text":"u"}])"), "ok"},
      {with(R"("items":[{"id":"i"}])"), "missing field `text`"},
      {with(R"("states":[{"label":"a","is_default":null}])"), "invalid type: null, expected a boolean"},
      {with(R"("states":[["a"]])"), "ok"},
      {with(R"("states":[["a",true,1]])"), "invalid length 3, expected fewer elements in array"},
      {R"({"id":"t","states":null})", "invalid type: null, expected a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_fault(c.arguments), c.fault) << c.arguments;
}

// Two orders are at work. Present keys are visited in the sorted order of the JSON object, and the
// first bad value ends the read; only then are missing keys named, in declaration order. So a bad
// count is reported even though id is absent.
TEST(ToolArgs, TheSmallestFaultyKeyIsReportedBeforeAnyMissingKey) {
  struct Case {
    std::string arguments;
    std::string fault;
  };
  const Case cases[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"t"})", "missing field `states`"},
      {R"({"ID":"t","Id":"u","states":[]})", "missing field `id`"},  // keys match exactly
      // `confirm` sorts before `id`, wherever the text puts it.
      {R"({"id":5,"confirm":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"states":[],"count":"x"})", "invalid type: string \"x\", expected i32"},
      {R"({"id":null,"states":[]})", "invalid type: null, expected a string"},
      {R"({"id":"t","states":[],"verbose":[{"deep":[1,{"x":null}]}],"Z":1})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_fault(c.arguments), c.fault) << c.arguments;
}

TEST(ToolArgs, AbsentArgumentsReadLikeAnEmptyObject) {
  // A default-constructed json is null, so this covers arguments sent as null, and the nullptr
  // below covers arguments not sent at all.
  const nlohmann::json null_value;
  EXPECT_EQ(read_tool_args<ProbeArgs>(nullptr).error(), "missing field `id`");
  EXPECT_EQ(read_tool_args<ProbeArgs>(&null_value).error(), "missing field `id`");
  const nlohmann::json empty_object = nlohmann::json::object();
  // An item's id is optional, so text is the first key missed.
  EXPECT_EQ(read_tool_args<test_args::ItemArg>(&empty_object).error(), "missing field `text`");
}

// Nothing is trimmed, dropped or normalised on the way in: surrounding spaces stay, and a list
// holding one empty string keeps it.
TEST(ToolArgs, ValuesArriveAsSent) {
  const nlohmann::json object = nlohmann::json::parse(
      R"({"id":"  spaced  ","states":[["s"],{"label":"t","is_default":true}],"value":-3,"names":[""],)"
      R"("items":[[null,"new"],["k","kept"]],"confirm":false})");
  // value() throws if the read failed, so a rejected input ends the test here.
  ProbeArgs args = read_tool_args<ProbeArgs>(&object).value();
  EXPECT_EQ(args.id, "  spaced  ");
  EXPECT_EQ(args.value, -3.0);
  EXPECT_EQ(args.names, std::vector<std::string>{""});
  EXPECT_EQ(args.confirm, false);
  EXPECT_FALSE(args.count);
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(args.items->size(), 2u);
  // The null in first position reads as no id, not as an empty string.
  EXPECT_FALSE((*args.items)[0].id);
  EXPECT_EQ((*args.items)[1].id, "k");
  EXPECT_EQ((*args.items)[1].text, "kept");
  ASSERT_EQ(args.states.size(), 2u);
  // The array form ["s"] stops after the label, and the flag left out reads as false.
  EXPECT_FALSE(args.states[0].is_default);
  EXPECT_TRUE(args.states[1].is_default);
}

}  // namespace
}  // namespace korvella::mcp
