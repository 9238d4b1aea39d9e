/*
 * Checks the search command's single query and its options, then its refusals and its help. The
 * query is one argument, so words have to be quoted together, and dates are kept as text without a
 * calendar check. Help is a special case: it ends parsing as an error does, but with exit code 0.
 */
#include "cli/commands/search/search_commands.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree.hpp"
#include "support/parse_run.hpp"

namespace korvella::cli {
namespace {

using testing::parse_cli;
using testing::ParseRun;

TEST(SearchCommand, OneQueryAndTheOptionsAsTyped) {
  // The space is inside one argument. The same words as two arguments are a usage error below.
  ParseRun bare = parse_cli({"search", "buy milk"});
  ASSERT_TRUE(bare.parsed()) << bare.err;
  const auto& plain = bare.command().args<SearchArgs>();
  EXPECT_EQ(plain.query, "buy milk");
  EXPECT_FALSE(plain.kind || plain.week || plain.start || plain.end);

  // Options may stand on either side of the query, and "--end e" and "--start=s" are both read.
  // Month 13 passes, since the week is not interpreted here.
  ParseRun full =
      parse_cli({"search", "--type", "habit", "--week", "2026-13-45", "run", "--end", "e", "--start=s"});
  ASSERT_TRUE(full.parsed()) << full.err;
  const auto& args = full.command().args<SearchArgs>();
  EXPECT_EQ(args.query, "run");
  // The option is --type though the field is kind; typing --kind is refused.
  EXPECT_EQ(args.kind, SearchKind::habit);
  EXPECT_EQ(args.week, "2026-13-45");
  EXPECT_EQ(args.start, "s");
  EXPECT_EQ(args.end, "e");
}

TEST(SearchCommand, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> lines = {
      {"search"},
      {"search", "--type", "task"},
      {"search", "buy", "milk"},
      {"search", "x", "--kind", "task"},
      {"search", "x", "--type", "Task"},
      {"search", "x", "--type", "tasks"},
      {"search", "x", "--week"},
  };
  for (const auto& line : lines) {
    ParseRun r = parse_cli(line);
    ASSERT_FALSE(r.parsed()) << line.back();
    EXPECT_EQ(r.exit_code(), 2) << line.back();
  }
}

TEST(SearchCommand, HelpOffersTheKindsInOrder) {
  ParseRun r = parse_cli({"search", "--help"});
  // A false parsed() does not by itself mean a mistake in the line, so the exit code is checked
  // too.
  ASSERT_FALSE(r.parsed());
  EXPECT_EQ(r.exit_code(), 0);
  std::size_t previous = 0;
  for (const char* kind :
       {"- task\n", "- project\n", "- label\n", "- category\n", "- habit\n", "- calendar\n"}) {
    // Each search starts from the top and the positions are compared afterwards, so a misplaced
    // kind is reported apart from a missing one.
    const std::size_t at = r.out.find(kind);
    ASSERT_NE(at, std::string::npos) << kind << r.out;
    EXPECT_GT(at, previous) << kind;
    previous = at;
  }
  EXPECT_NE(r.out.find("--type <TYPE>"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace korvella::cli
