/*
 * Checks how help pages and usage lines wrap at a given width, partly against hand-written pages
 * and partly by sweeping the real command tree. A CommandPath is a chain of pointers from the root
 * spec down to the command shown, so each test keeps its tree in a local that outlives the paths.
 * The sweep needs no expected text: it compares every wrapped page with the unwrapped page of the
 * same command.
 */
#include "cli/help.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/word_wrap.hpp"
#include "cli/command_path.hpp"
#include "cli/command_tree.hpp"
#include "support/test_command_tree.hpp"

namespace korvella::cli {
namespace {

// Looks up each name among the subcommands of the last command reached, so the names must run from
// the outermost inwards. The result points into `root`; a temporary tree would leave it dangling.
CommandPath path_to(const CommandSpec& root, std::initializer_list<std::string_view> names) {
  CommandPath path{&root};
  for (std::string_view name : names) path.push_back(find_subcommand(*path.back(), name));
  return path;
}

// Depth first, a parent before its children. `path` is one shared buffer, pushed before the
// recursion and popped after it, so it returns unchanged, while `all` receives copies.
void collect_paths(CommandPath& path, std::vector<CommandPath>& all) {
  all.push_back(path);
  for (const CommandSpec& sub : path.back()->subcommands) {
    path.push_back(&sub);
    collect_paths(path, all);
    path.pop_back();
  }
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

TEST(HelpWrapping, ContinuesEachTextUnderItsColumn) {
  const CommandSpec tree = testing::test_command_tree();
  const std::string page = render_help(path_to(tree, {"account", "inbound-policy"}), 44);
  // At 44 columns the value texts start at column 30: `Any account` ends at 41 and ` may` would
  // reach 45, so it wraps. The comparison stops at `--dry-run`, leaving later options unpinned.
  EXPECT_EQ(page.substr(0, page.find("      --dry-run")),
            "Set who may share with you\n"
            "\n"
            "Usage: korvella account inbound-policy\n"
            "       [OPTIONS] <POLICY>\n"
            "\n"
            "Arguments:\n"
            "  <POLICY>  The inbound-share policy\n"
            "\n"
            "            Possible values:\n"
            "            - anyone:         Any account\n"
            "                              may share with\n"
            "                              you\n"
            "            - known-contacts: Only accounts\n"
            "                              you\n"
            "                              collaborate\n"
            "                              with\n"
            "\n"
            "Options:\n"
            "      --json                 Emit\n"
            // One column further left: at its column the word would pass the width.
            "                            machine-readable\n"
            "                             JSON instead of\n"
            "                             human-readable\n"
            "                             tables\n");
}

TEST(HelpWrapping, UsageItemsStayWholeUnderTheFirstOne) {
  const CommandSpec tree = testing::test_command_tree();
  // On one line this would take 54 columns, so `--project <PROJECT>` moves as one item to column
  // 25, under `[OPTIONS]`.
  EXPECT_EQ(render_usage(path_to(tree, {"task", "add"}), 50),
            "Usage: korvella task add [OPTIONS]\n"
            "                         --project <PROJECT>");
  // An about text keeps its paragraphs; its lines continue at the margin.
  EXPECT_TRUE(render_help(path_to(tree, {"mcp"}), 12)
                  .starts_with("Run the\nserver.\n\nSecond\nparagraph.\n\nUsage:"));
}

// Every page of the real tree, at the widths people's terminals have: the same
// words in the same order as the unwrapped page (no word broken, nothing
// dropped), and no line wider than the terminal unless it is one word alone.
TEST(HelpWrapping, EveryPageFitsWithItsWordsWhole) {
  const CommandSpec root = define_cli();
  std::vector<CommandPath> paths;
  CommandPath start{&root};
  collect_paths(start, paths);
  // Keeps the loop below from passing on a tree that is nearly empty.
  ASSERT_GT(paths.size(), 100u);
  for (const CommandPath& path : paths) {
    const std::string plain = render_help(path);
    for (const std::size_t width : {60u, 80u, 120u}) {
      const std::string wrapped = render_help(path, width);
      const std::string where = path_display(path) + " at " + std::to_string(width);
      EXPECT_EQ(words_of(wrapped), words_of(plain)) << where;
      std::istringstream lines(wrapped);
      for (std::string line; std::getline(lines, line);) {
        // Past this point the line is too wide, which is allowed only if no blank follows its
        // indentation.
        if (display_columns(line) <= width) continue;
        const std::size_t lead = line.find_first_not_of(' ');
        EXPECT_EQ(line.find(' ', lead), std::string::npos) << where << ": " << line;
      }
    }
  }
}

TEST(HelpWrapping, WithoutAWidthThePageIsAsDeclared) {
  const CommandSpec tree = testing::test_command_tree();
  const CommandPath path = path_to(tree, {"account", "inbound-policy"});
  EXPECT_EQ(render_help(path, 0), render_help(path));
  EXPECT_NE(render_help(path).find("  - anyone:         Any account may share with you\n"),
            std::string::npos);
}

}  // namespace
}  // namespace korvella::cli
