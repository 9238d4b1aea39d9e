/*
 * Pins down when a destructive command may go ahead, and two small helpers for a declined answer
 * and a recurrence scope. Each gate test hands confirm_destructive a FakeTerminal, either a
 * scripted terminal or a pipe, then reads the decision or the error; most also read the fake's
 * records to see what was asked or consumed. The parameterized rows cover the paths that settle
 * without a question, and the plain tests cover the refusal, the question and a failed read.
 */
#include "cli/confirmation_gate.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fake_terminal.hpp"

namespace korvella::cli {
namespace {

using testing_support::FakeTerminal;

// Compared as a whole message, so a change of wording in the gate has to be repeated here.
constexpr const char* k_refusal =
    "refusing a destructive operation without --yes (stdin is not a TTY); pass --yes to confirm";

// The terminal member picks the kind of fake input and is not passed to the gate, which has to
// learn it from the input object.
struct GateCase {
  // GoogleTest builds the test's name from this, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  bool dry_run;
  bool yes;
  bool destructive;
  bool terminal;
  ConfirmDecision decision;
};

class GateWithoutPromptTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateWithoutPromptTest, DecidesWithoutAsking) {
  const auto& c = GetParam();
  // The terminal is loaded with "no", so a gate that asked by mistake would turn an expected
  // Proceed into Declined.
  auto input =
      c.terminal ? FakeTerminal::terminal({"no\n"}) : FakeTerminal::pipe(std::optional<std::string>{});
  const auto decision = confirm_destructive(c.dry_run, c.yes, c.destructive, "Delete task 1?", input);
  ASSERT_TRUE(decision.has_value()) << decision.error().display();
  EXPECT_EQ(*decision, c.decision);
  // A right decision does not prove that nothing was asked, so the prompts, line reads and pipe
  // reads are checked as well.
  EXPECT_TRUE(input.prompts().empty());
  EXPECT_EQ(input.lines_read(), 0);
  EXPECT_EQ(input.pipe_reads(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, GateWithoutPromptTest,
    ::testing::Values(
        GateCase{"dry_run_beats_yes", true, true, true, true, ConfirmDecision::DryRun},
        GateCase{"dry_run_on_pipe", true, false, true, false, ConfirmDecision::DryRun},
        GateCase{"dry_run_not_destructive", true, false, false, false, ConfirmDecision::DryRun},
        GateCase{"yes_on_pipe", false, true, true, false, ConfirmDecision::Proceed},
        GateCase{"yes_on_terminal", false, true, true, true, ConfirmDecision::Proceed},
        GateCase{"not_destructive_terminal", false, false, false, true, ConfirmDecision::Proceed},
        GateCase{"not_destructive_with_yes", false, true, false, false, ConfirmDecision::Proceed}),
    [](const auto& info) { return info.param.name; });

TEST(ConfirmDestructiveTest, RefusesUnattendedWithoutYes) {
  // The pipe holds "y", which would be consent at a terminal. The gate must refuse anyway, and
  // pipe_reads staying 0 shows that it never looked at the text.
  auto input = FakeTerminal::pipe(std::optional<std::string>("y\n"));
  const auto decision = confirm_destructive(false, false, true, "Delete task 1?", input);
  ASSERT_FALSE(decision.has_value());
  EXPECT_EQ(decision.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(decision.error().message(), k_refusal);
  EXPECT_EQ(input.pipe_reads(), 0);
}

TEST(ConfirmDestructiveTest, AnswersOnTerminal) {
  // Case and surrounding whitespace are ignored, but the rest must be exactly "y" or "yes": "
  // \tyes \t\n" proceeds, while "y es" keeps its inner space and is declined. An empty list means
  // end of input, which declines and is not an error.
  const std::vector<std::pair<std::vector<std::expected<std::string, std::string>>, ConfirmDecision>> cases =
      {
          {{"y\n"}, ConfirmDecision::Proceed},
          {{"Y\n"}, ConfirmDecision::Proceed},
          {{"yes\n"}, ConfirmDecision::Proceed},
          {{"YES\r\n"}, ConfirmDecision::Proceed},
          {{" \tyes \t\n"}, ConfirmDecision::Proceed},
          {{"\xC2\xA0y\xE3\x80\x80\n"}, ConfirmDecision::Proceed},  // Unicode spaces trimmed
          {{"yes"}, ConfirmDecision::Proceed},                      // end of input after the word
          {{"ye\n"}, ConfirmDecision::Declined},
          {{"no\n"}, ConfirmDecision::Declined},
          {{"\n"}, ConfirmDecision::Declined},
          {{}, ConfirmDecision::Declined},  // end of input
          {{"yes please\n"}, ConfirmDecision::Declined},
          {{"y es\n"}, ConfirmDecision::Declined},
      };
  for (const auto& [lines, expected] : cases) {
    auto input = FakeTerminal::terminal(lines);
    const auto decision =
        confirm_destructive(false, false, true, "Update task 7 across the recurring series?", input);
    ASSERT_TRUE(decision.has_value());
    // Calling front() on an empty vector is undefined, so the end-of-input row gets its own label.
    EXPECT_EQ(*decision, expected) << (lines.empty() ? "<eof>" : *lines.front());
    EXPECT_EQ(input.prompts(), std::vector<std::string>{"Update task 7 across the recurring series? [y/N] "});
    // One read is expected for the end-of-input row too, so attempts are counted, and an unclear
    // answer such as "ye" is not asked about again.
    EXPECT_EQ(input.lines_read(), 1);
  }
}

// A question naming what another member chose (a project's name) cannot drive the terminal.
TEST(ConfirmDestructiveTest, TheQuestionReachesTheTerminalCleaned) {
  auto input = FakeTerminal::terminal({"n\n"});
  const auto decision =
      confirm_destructive(false, false, true, "Revoke under project \x1b]0;owned\x07Plans\r\n(p1)?", input);
  ASSERT_TRUE(decision.has_value());
  // ESC and BEL vanish, while CR and LF each become a space, which is why two spaces stand before
  // "(p1)". The remainder of the escape sequence is shown as ordinary text.
  EXPECT_EQ(input.prompts(), std::vector<std::string>{"Revoke under project ]0;ownedPlans  (p1)? [y/N] "});
}

TEST(ConfirmDestructiveTest, UnreadableAnswerIsAnError) {
  // A failed read must stay distinct from end of input: the latter declines, this one returns an
  // error carrying the reason.
  auto input = FakeTerminal::terminal({std::unexpected(std::string("Input/output error"))});
  const auto decision = confirm_destructive(false, false, true, "Delete?", input);
  ASSERT_FALSE(decision.has_value());
  EXPECT_EQ(decision.error().kind(), CliError::Kind::Config);
  EXPECT_EQ(decision.error().message(), "could not read confirmation: Input/output error");
}

TEST(FinishDeclinedTest, PrintsAbortedAndGivesOne) {
  std::ostringstream err;
  EXPECT_EQ(finish_declined(err), 1);
  EXPECT_EQ(err.str(), "korvella: aborted.\n");
}

TEST(ScopeBeyondThisOccurrenceTest, Table) {
  // No scope, or ThisOccurrence in any letter case, stays within the occurrence. There is no
  // trimming or prefix match: the leading space and the extra "s" both count as beyond, as do the
  // empty string and an unknown word.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},     {"ThisOccurrence", false}, {"thisoccurrence", false},
      {"THISOCCURRENCE", false}, {"tHiSoCcUrReNcE", false}, {"ThisAndFollowing", true},
      {"EntireSeries", true},    {"bogus", true},           {"", true},
      {" ThisOccurrence", true}, {"ThisOccurrences", true},
  };
  for (const auto& [scope, beyond] : cases) {
    EXPECT_EQ(scope_beyond_this_occurrence(scope), beyond) << scope.value_or("<none>");
  }
}

}  // namespace
}  // namespace korvella::cli
