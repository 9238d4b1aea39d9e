/*
 * Checks how tool outcomes become the text and error flag of an answer, and how that answer
 * becomes one message line. Values, dry runs, conflicts and failures each have a fixed shape.
 * Listings may be built item by item and held already escaped, so many tests build the same answer
 * twice, once by the short way and once as a whole JSON object, and demand equal bytes. The last
 * test covers the choice between an email and an agent as share target.
 */
#include "mcp/tool_result.hpp"

#include <gtest/gtest.h>

#include "mcp/rpc_message.hpp"

namespace korvella::mcp {
namespace {

TEST(ToolResult, JsonIsPrintedIndentedWithKeysInByteOrder) {
  nlohmann::json view;
  view["title"] = "T\u00e9 \"q\"\n";
  view["id"] = "i";
  view["createdAt"] = nlohmann::json::array({1, nlohmann::json::object()});
  // Added last but printed first: Z is byte 0x5A and sorts before the lower-case letters. An empty
  // array stays on one line.
  view["Zeta"] = nlohmann::json::array();
  const ToolResult result = json_tool_result(view);
  EXPECT_FALSE(result.is_error);
  EXPECT_EQ(result.text,
            "{\n"
            "  \"Zeta\": [],\n"
            "  \"createdAt\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"id\": \"i\",\n"
            "  \"title\": \"T\u00e9 \\\"q\\\"\\n\"\n"
            "}");
  EXPECT_EQ(json_tool_result(nlohmann::json::object()).text, "{}");
}

TEST(ToolResult, TextThatIsNotUtf8PrintsAsAnEmptyObject) {
  // The byte 0xFF never occurs in UTF-8. One such string costs the whole object, not just its own
  // member.
  EXPECT_EQ(json_tool_result({{"name", "\xff"}}).text, "{}");
}

// A listing built item by item must read exactly as the whole object printed
// at once, and withhold everything when one item cannot be printed.
TEST(CountedListResult, SameTextAsTheWholeObject) {
  // The empty listing has no first item to start from, and the last row puts an unprintable item
  // after a good one, so text already built has to be discarded.
  const std::vector<std::vector<nlohmann::json>> cases = {
      {},
      {nlohmann::json{{"id", "a"}, {"labels", nlohmann::json::array()}}},
      {nlohmann::json{{"title", "T\u00e9 \"q\"\n"}, {"n", -3}, {"sub", {{{"x", 1.5}}}}},
       nlohmann::json(nullptr)},
      {nlohmann::json{{"id", "a"}}, nlohmann::json{{"name", "\xff"}}},
  };
  for (const auto& items : cases) {
    CountedListResult built("tasks");
    for (const auto& item : items) built.add(item);
    // finish() consumes the builder, hence the move.
    ToolResult result = std::move(built).finish();
    EXPECT_FALSE(result.is_error);
    ToolResult whole = json_tool_result({{"count", items.size()}, {"tasks", items}});
    // Compared as finished lines, because the two results may hold their text in different forms,
    // one escaped and one plain.
    EXPECT_EQ(tool_result_line(5, result), tool_result_line(5, whole));
    // to_json has to hand back plain text even when the result holds it escaped. It consumes the
    // result, so it comes after the line comparison.
    EXPECT_EQ(std::move(result).to_json()["content"][0]["text"], whole.text);
  }
}

// The answer line is written around the text, escaped or not, and must be the
// bytes of the whole answer message written at once: ids of both kinds, texts
// with every kind of escape, broken UTF-8 (replaced, as in any answer), and a
// listing long enough to outgrow the room guessed from its first item.
TEST(ToolResultLine, SameBytesAsTheWholeAnswerMessage) {
  std::string long_title;
  // Each round adds 15 bytes, 45,000 in all, mixing characters that JSON must escape with others
  // it may leave alone, such as U+2028 and DEL.
  for (int i = 0; i < 3000; ++i) long_title += "\"q\" \\ \t\u00e9\u2028\x01\x7f ";
  std::vector<nlohmann::json> many;
  // The short title comes first on purpose: a size guessed from it is far too small for the six
  // long items that follow.
  many.push_back({{"title", "short"}});
  for (int i = 0; i < 6; ++i) many.push_back({{"id", i}, {"title", long_title}, {"labels", {"a", "b"}}});
  CountedListResult listing("tasks", 3);
  for (const auto& item : many) listing.add(item);
  const ToolResult long_listing = std::move(listing).finish();
  // Without the escaped form the loop below would never take the path that copies text already
  // escaped.
  ASSERT_EQ(long_listing.form, TextForm::escaped);

  // An id is echoed into the line too, so it needs the same escaping and the same replacement of
  // broken bytes as the text.
  const std::vector<nlohmann::json> ids = {0, -12, "", "id \"\\\n\u00e9", "\xff"};
  const std::vector<ToolResult> results = {
      ToolResult{"", false},
      ToolResult{"{}", false},
      tool_error("a \"b\"\n\r\t\x1f \u00e9 \xc3"),
      json_tool_result({{"title", long_title}}),
      long_listing,
  };
  for (const auto& id : ids) {
    for (const ToolResult& result : results) {
      // to_json consumes its result, while the original is still needed for the next comparison
      // and for the other ids.
      ToolResult copy = result;
      const std::string expected = message_line(result_message(id, std::move(copy).to_json()));
      // The id is dumped as ASCII with broken bytes replaced, because a plain dump would throw on
      // the "\xff" id while the failure message is written.
      EXPECT_EQ(tool_result_line(id, result), expected) << id.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    }
  }
  const nlohmann::json whole = {{"count", many.size()}, {"tasks", many}};
  // The loop compares the listing only with its own to_json; this ties it to the object printed as
  // a whole.
  EXPECT_EQ(tool_result_line(1, long_listing), tool_result_line(1, json_tool_result(whole)));
}

TEST(ToolResult, ADryRunPrintsItsFiveMembersInOrder) {
  // The preview is given with proposedName first, but its keys are sorted like those of the outer
  // object.
  const ToolResult result = dry_run_tool_result("rename_agent", {{"proposedName", "b"}, {"id", "a"}});
  EXPECT_FALSE(result.is_error);
  EXPECT_EQ(result.text,
            "{\n"
            "  \"action\": \"rename_agent\",\n"
            "  \"applied\": false,\n"
            "  \"dryRun\": true,\n"
            "  \"hint\": \"Re-call this tool with confirm=true to apply the change.\",\n"
            "  \"preview\": {\n"
            "    \"id\": \"a\",\n"
            "    \"proposedName\": \"b\"\n"
            "  }\n"
            "}");
}

TEST(ToolResult, OutcomesTakeTheirShapes) {
  EXPECT_EQ(outcome_tool_result(core::OpOutcome::applied({{"id", 1}})).text, "{\n  \"id\": 1\n}");
  // Written, with a read after it that failed: still a result, the warning in its text.
  const ToolResult warned = outcome_tool_result(core::OpOutcome::applied({{"id", 1}}, "read back failed"));
  EXPECT_FALSE(warned.is_error);
  EXPECT_EQ(warned.text, "{\n  \"id\": 1,\n  \"warning\": \"read back failed\"\n}");
  // A dry run must read the same whether it arrives as an outcome or is built directly.
  EXPECT_EQ(outcome_tool_result(core::OpOutcome::dry_run("delete_task", {{"id", "t"}})).text,
            dry_run_tool_result("delete_task", {{"id", "t"}}).text);
  const ToolResult conflict = outcome_tool_result(core::OpOutcome::conflict({{"classification", "Hard"}}));
  EXPECT_FALSE(conflict.is_error);  // nothing failed: the host reads that nothing was written
  EXPECT_EQ(conflict.text,
            "{\n"
            "  \"applied\": false,\n"
            "  \"conflict\": {\n"
            "    \"classification\": \"Hard\"\n"
            "  },\n"
            "  \"hint\": \"Adjust the time, or re-call with allow_soft_conflict=true to accept a soft conflict.\"\n"
            "}");
}

// tool_failure puts the tool's name and "failed:" before the error's own text, while tool_error
// uses its message as it stands.
TEST(ToolResult, FailuresAreResultsMarkedAsErrors) {
  ToolResult failed = tool_failure("list_agents", CliError::api(503, "down"));
  EXPECT_TRUE(failed.is_error);
  EXPECT_EQ(failed.text, "list_agents failed: api error 503: down");
  EXPECT_EQ(tool_error("create_agent needs a non-empty name").text, "create_agent needs a non-empty name");
  // Both sides are compared as JSON values, so the line break inside the raw literal does not
  // matter.
  EXPECT_EQ(std::move(failed).to_json(), nlohmann::json::parse(R"({"content":[{"type":"text",
      "text":"list_agents failed: api error 503: down"}],"isError":true})"));
  // isError is written even when false, and a null value gives the text "null" rather than an
  // empty one.
  EXPECT_EQ(json_tool_result(nullptr).to_json().dump(),
            R"({"content":[{"text":"null","type":"text"}],"isError":false})");
}

// A warning goes beside the value whatever shape the answer has: into an
// object (after one it holds), around any other value, into a listing held
// escaped, and under an error's text. The text needs escaping at both levels.
TEST(ToolResult, AWarningGoesBesideTheValueInEveryShape) {
  const std::string warning = "keys \"used\"\nnot noted";
  EXPECT_EQ(with_warning(json_tool_result({{"id", 1}}), warning).text,
            json_tool_result({{"id", 1}, {"warning", warning}}).text);
  // The outcome already carries a warning, so the new one is joined to it after a line break
  // instead of replacing it.
  EXPECT_EQ(
      with_warning(outcome_tool_result(core::OpOutcome::applied({{"id", 1}}, "read back failed")), warning)
          .text,
      json_tool_result({{"id", 1}, {"warning", "read back failed\n" + warning}}).text);
  // An array has no place for a named member, so it moves under "value" with the warning beside
  // it.
  EXPECT_EQ(with_warning(json_tool_result(nlohmann::json::array({1})), warning).text,
            json_tool_result({{"value", nlohmann::json::array({1})}, {"warning", warning}}).text);
  // With no items the list closes as [], with two it spans several lines, and the warning has to
  // follow either ending.
  for (const std::size_t count : {0U, 2U}) {
    CountedListResult built("tasks");
    const std::vector<nlohmann::json> items(count, nlohmann::json{{"title", "T\u00e9 \"q\""}});
    for (const auto& item : items) built.add(item);
    const ToolResult warned = with_warning(std::move(built).finish(), warning);
    EXPECT_FALSE(warned.is_error);
    // "warning" sorts after "count" and "tasks", so it can go at the end of a listing that is
    // already built.
    const ToolResult whole = json_tool_result({{"count", count}, {"tasks", items}, {"warning", warning}});
    EXPECT_EQ(tool_result_line(5, warned), tool_result_line(5, whole)) << count;
  }
  const ToolResult failed = with_warning(tool_failure("get_task", CliError::api(503, "down")), warning);
  EXPECT_TRUE(failed.is_error);
  EXPECT_EQ(failed.text, "get_task failed: api error 503: down\nwarning: " + warning);
  // An empty warning adds no member at all.
  EXPECT_EQ(with_warning(json_tool_result({{"id", 1}}), "").text, "{\n  \"id\": 1\n}");
}

// Blank counts as absent, and blank includes the ideographic space U+3000 as well as spaces and
// tabs. Two non-blank values are refused rather than ranked.
TEST(PickShareTarget, ExactlyOneNonBlankTarget) {
  using Optional = std::optional<std::string>;
  struct Case {
    Optional email;
    Optional agent;
    // The chosen kind and its value, or the error text as it stands. For " ann@x " two spaces
    // follow "email": one from the label, one from the value.
    std::string picked;
  };
  const Case cases[] = {
      {"ann@x", std::nullopt, "email ann@x"},
      {" ann@x ", "  ", "email  ann@x "},  // used unchanged, not trimmed
      {std::nullopt, "agent-1", "agent agent-1"},
      {"   ", std::nullopt, "share with whom? pass member_email, or member_agent_id for one of your own agents"},
      {"\u3000", "\t", "share with whom? pass member_email, or member_agent_id for one of your own agents"},
      {std::nullopt, std::nullopt,
       "share with whom? pass member_email, or member_agent_id for one of your own agents"},
      {"a@x", "nobody", "pass either member_email OR member_agent_id, not both"},
  };
  for (const Case& c : cases) {
    auto picked = pick_share_target(c.email, c.agent);
    std::string text;
    // The outer variant holds either an error string or a target, and the target is in turn a
    // variant of email and agent.
    if (auto* error = std::get_if<std::string>(&picked)) {
      text = *error;
    } else {
      const ShareTarget& target = std::get<ShareTarget>(picked);
      if (auto* email = std::get_if<MemberEmail>(&target)) text = "email " + email->email;
      if (auto* agent = std::get_if<MemberAgent>(&target)) text = "agent " + agent->agent_id;
    }
    EXPECT_EQ(text, c.picked);
  }
}

}  // namespace
}  // namespace korvella::mcp
