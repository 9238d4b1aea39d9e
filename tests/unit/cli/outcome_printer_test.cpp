/*
 * Checks what a printed operation outcome writes to each stream and which exit code it gives. The
 * helper runs the printer on two string streams and returns code and texts together, so a table
 * row can pin all three. In the rows the JSON document goes to `out` in both modes, while status
 * lines and warnings go to `err`; JSON mode drops the status line but keeps the warning. A last
 * test checks the outcome object without printing.
 */
#include "cli/outcome_printer.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace korvella::cli {
namespace {

using nlohmann::json;

struct Printed {
  std::uint8_t code;
  std::string out;
  std::string err;
};

// Takes the outcome by value because it is moved into the printer. Both strings are read only
// after the printer has returned, since that call fills the streams.
Printed print(bool json_output, core::OpOutcome outcome) {
  std::ostringstream out;
  std::ostringstream err;
  const auto code = print_op_outcome(json_output, std::move(outcome), core::view::OutputStreams{out, err});
  return {code, out.str(), err.str()};
}

const json k_record = {{"name", "Einkauf f\xC3\xBCr Oma"}, {"id", "L1"}};
// The keys are sorted, so `id` comes before `name` although `k_record` lists them the other way
// round. The umlaut stays as raw UTF-8 and the text ends with a line break.
const std::string k_record_pretty = "{\n  \"id\": \"L1\",\n  \"name\": \"Einkauf f\xC3\xBCr Oma\"\n}\n";

struct PrintCase {
  // Becomes part of the test name, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char* name;
  bool json_output;
  // A factory rather than a value: GetParam() gives a const case, while `print` needs an outcome
  // it can move from.
  std::function<core::OpOutcome()> outcome;
  std::uint8_t code;
  std::string out;
  std::string err;
};

class PrintOpOutcomeTest : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintOpOutcomeTest, PrintsAndGivesExitCode) {
  const auto& c = GetParam();
  const auto printed = print(c.json_output, c.outcome());
  EXPECT_EQ(printed.code, c.code);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, c.err);
}

// Applied and dry-run rows give code 0, conflicts give 5 in both modes. In `applied_with_warning`
// the escape byte 0x1B vanishes from the warning while the `[2J` behind it stays as plain text,
// and the warning comes before `applied.`.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PrintOpOutcomeTest,
    ::testing::Values(
        PrintCase{"applied", false, [] { return core::OpOutcome::applied(k_record); }, 0, k_record_pretty,
                  "applied.\n"},
        PrintCase{"applied_json", true, [] { return core::OpOutcome::applied(k_record); }, 0, k_record_pretty,
                  ""},
        PrintCase{"applied_with_warning", false,
                  [] { return core::OpOutcome::applied(k_record, "read back failed:\x1b[2J now"); }, 0,
                  k_record_pretty, "korvella: warning: read back failed:[2J now\napplied.\n"},
        PrintCase{"applied_with_warning_json", true,
                  [] { return core::OpOutcome::applied(k_record, "read back failed"); }, 0, k_record_pretty,
                  "korvella: warning: read back failed\n"},
        PrintCase{"dry_run", false, [] { return core::OpOutcome::dry_run("create_label", k_record); }, 0,
                  k_record_pretty,
                  "[dry-run] create_label \xE2\x80\x94 not applied (re-run without --dry-run to apply):\n"},
        PrintCase{"dry_run_json", true,
                  [] {
                    // Text mode names the action on `err`; JSON mode puts it into the document and
                    // nests the record under `preview`.
                    return core::OpOutcome::dry_run("create_label", {{"name", "x"}});
                  },
                  0,
                  "{\n  \"action\": \"create_label\",\n  \"applied\": false,\n  \"dryRun\": true,\n"
                  "  \"preview\": {\n    \"name\": \"x\"\n  }\n}\n",
                  ""},
        PrintCase{"conflict", false,
                  [] {
                    // The empty array is spelled out because a bare `{}` would not make one.
                    return core::OpOutcome::conflict({{"classification", "hard"}, {"blocks", json::array()}});
                  },
                  5, "{\n  \"blocks\": [],\n  \"classification\": \"hard\"\n}\n",
                  "[conflict] not applied \xE2\x80\x94 adjust the time or pass --allow-soft-conflict:\n"},
        PrintCase{"conflict_json_not_json_body", true, [] { return core::OpOutcome::conflict(nullptr); }, 5,
                  "{\n  \"applied\": false,\n  \"conflict\": null\n}\n", ""},
        PrintCase{"conflict_null_body", false, [] { return core::OpOutcome::conflict(nullptr); }, 5, "null\n",
                  "[conflict] not applied \xE2\x80\x94 adjust the time or pass --allow-soft-conflict:\n"},
        // Keys come out in byte order: upper case before lower case before non-ASCII.
        PrintCase{"keys_in_byte_order", true,
                  [] {
                    // Listed in reverse on purpose: `Z` is 0x5A, `a` is 0x61 and the accented
                    // letter starts with 0xC3.
                    return core::OpOutcome::applied({{"\xC3\xA9", 1}, {"a", 2}, {"Z", 3}});
                  },
                  0, "{\n  \"Z\": 3,\n  \"a\": 2,\n  \"\xC3\xA9\": 1\n}\n", ""},
        // Bytes that are not UTF-8 are shown as U+FFFD instead of breaking the document.
        PrintCase{"not_utf8_value", true,
                  [] {
                    return core::OpOutcome::applied({{"name", "bad\xFF"}});
                  },
                  0, "{\n  \"name\": \"bad\xEF\xBF\xBD\"\n}\n", ""}),
    [](const auto& info) { return info.param.name; });

TEST(OpOutcomeTest, KeepsKindActionAndValue) {
  const auto dry = core::OpOutcome::dry_run("create_task", {{"title", "t"}});
  EXPECT_EQ(dry.kind(), core::OpOutcome::Kind::DryRun);
  EXPECT_EQ(dry.action(), "create_task");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(dry.value(), (json{{"title", "t"}}));
  auto moved = core::OpOutcome::conflict({{"x", 1}});
  const auto taken = std::move(moved);
  EXPECT_EQ(taken.kind(), core::OpOutcome::Kind::Conflict);
  // A conflict carries no action name, which reads as empty text.
  EXPECT_EQ(taken.action(), "");
  EXPECT_EQ(taken.value(), (json{{"x", 1}}));
}

}  // namespace
}  // namespace korvella::cli
