/*
 * Covers the calendar, planning, category, habit and check-in commands, from the shape of the
 * command tree to the text of its help. Typed lines become records through args_of, and the tests
 * compare those records with the words on the line. Numbers are converted while dates, recurrences
 * and goals stay as text, so odd values such as "Hourly" get through parsing. Lines the grammar
 * does refuse are gathered in one table and must exit with code 2.
 */
#include "cli/commands/planner/planner_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "cli/definition_check.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::args_of;
using testing::parse_cli;
using testing::ParseRun;

TEST(PlannerCommands, EveryCommandHasAHandlerAndAConsistentDefinition) {
  // Checks the whole tree from define_cli(), not just the planner part. Comparing with an empty
  // list makes a failure print the problems themselves.
  EXPECT_EQ(definition_problems(define_cli()), std::vector<std::string>{});
}

TEST(PlannerCommands, RecordsCarryWhatWasTypedAndNothingMore) {
  // "s" and "e" are not times, yet they parse: start and end are required but not interpreted
  // here.
  const auto move = args_of<CalendarMoveArgs>({"calendar", "move", "b1", "--start", "s", "--end", "e"});
  EXPECT_EQ(move.id, "b1");
  EXPECT_FALSE(move.task || move.series || move.recur || move.scope || move.location || move.calendar);
  EXPECT_FALSE(move.allow_soft_conflict);
  EXPECT_TRUE(move.remind.empty());

  const auto add = args_of<CalendarAddArgs>(
      {"calendar", "add", "--start", "s", "--end", "e", "--remind", "15", "--remind=-30", "--recur", "Hourly"});
  // Each --remind adds one entry in typed order, so 15 and then -30 give {15, -30}.
  EXPECT_EQ(add.remind, (std::vector<std::int32_t>{15, -30}));
  EXPECT_EQ(add.recur, "Hourly");

  const auto log = args_of<CheckinLogArgs>(
      {"checkin", "log", "h1", "today", "--item", "A", "--item", "A,B", "--duration=-5", "--value", "1e3"});
  EXPECT_EQ(log.date, "today");
  // A comma does not split an item: "A" and "A,B" are two entries, not three.
  EXPECT_EQ(log.item, (std::vector<std::string>{"A", "A,B"}));
  EXPECT_EQ(log.duration, -5);
  // The value is read as a floating-point number, so exponent form works and 1e3 becomes 1000.
  EXPECT_EQ(log.value, 1000.0);

  const auto habit = args_of<HabitSetArgs>({"habit", "set", "h1", "--goal", "quantity", "--target", ".5"});
  EXPECT_EQ(habit.goal, "quantity");
  // No leading zero is needed. 0.5 is exact in binary, so comparing with == is sound.
  EXPECT_EQ(habit.target, 0.5);
  EXPECT_FALSE(habit.category || habit.cadence || habit.schedule);

  const auto manage = args_of<CalendarManageSetArgs>({"calendar", "manage", "set", "c1", "--default", "--sort=-1"});
  // The field is called is_default because default is a reserved word in C++.
  EXPECT_TRUE(manage.is_default);
  EXPECT_EQ(manage.sort, -1);
  // Both flags off means neither was typed, a third state beside hidden and visible. Typing both
  // is refused, in either order.
  EXPECT_FALSE(manage.hidden || manage.visible);

  // Categories sort by name and calendar blocks by title, through separate enums; the table of bad
  // lines swaps the two words to show that neither accepts the other's.
  EXPECT_EQ(args_of<CategoryListArgs>({"category", "list", "--sort", "name"}).sort, PlannerNameSort::name);
  EXPECT_EQ(args_of<CalendarListArgs>({"calendar", "list", "--sort", "title"}).sort, BlockTitleSort::title);
  EXPECT_EQ(args_of<PlanningTodayArgs>({"planning", "today", "--date", "03/01/2026"}).date, "03/01/2026");
  EXPECT_FALSE(args_of<PlanningTodayArgs>({"planning", "today"}).date);
}

TEST(PlannerCommands, UsageErrorsExitWithTwo) {
  // Several lines sit just past a limit: 2147483648 is one above the signed 32-bit maximum, and a
  // repeated --goal or --start is refused rather than letting the last one win.
  const std::vector<std::vector<std::string>> lines = {
      {"habit"},
      {"calendar", "manage"},
      {"planning"},
      {"category", "list", "--sort", "title"},
      {"calendar", "list", "--sort", "name"},
      {"calendar", "manage", "list", "--sort", "Name"},
      {"calendar", "manage", "add", "--hidden", "--visible"},
      {"calendar", "manage", "set", "c1", "--visible", "--hidden"},
      {"category", "set", "c1", "--sort", "2147483648"},
      {"category", "add", "--sort", "1.5"},
      {"habit", "add", "--target", "ten"},
      {"habit", "add", "--goal", "Quantity", "--goal", "Limit"},
      {"habit", "add", "Run"},  // content never comes from the command line
      {"checkin", "log", "h1"},
      {"checkin", "clear", "h1"},
      {"checkin", "log", "h1", "d", "--duration", "1.5"},
      {"calendar", "add", "--start", "s"},
      {"calendar", "add", "--start", "s", "--end", "e", "--remind", "soon"},
      {"calendar", "add", "--start", "s", "--start", "t", "--end", "e"},
      {"calendar", "move", "--start", "s", "--end", "e"},
      {"calendar", "rm"},
      {"habit", "rm", "a", "b"},
  };
  for (const auto& line : lines) {
    ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << fmt::format("{}", fmt::join(line, " "));
    EXPECT_EQ(r.exit_code(), 2) << fmt::format("{}", fmt::join(line, " "));
  }
}

TEST(PlannerCommands, HelpListsSubcommandsInOrder) {
  const std::string help = parse_cli({"calendar", "--help"}).out;
  std::size_t last = 0;
  for (std::string_view name : {"list", "add", "move", "rm", "manage"}) {
    // Searching from the previous hit makes a name that appears too early count as missing. The
    // spaces around the name keep it from matching inside another word.
    const std::size_t at = help.find(fmt::format("  {} ", name), last);
    ASSERT_NE(at, std::string::npos) << name << " in\n" << help;
    last = at;
  }
  // The escape is an em dash, so the help has to carry that character and not a hyphen.
  EXPECT_NE(
      parse_cli({"category", "set", "--help"}).out.find("Color token (e.g. red) \u2014 plaintext metadata"),
      std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
