/*
 * Checks how project text is trimmed and how a task key prefix is derived from it, with absence
 * rather than an empty string as the result for blank input.
 */
#include "core/projects/project_text.hpp"

#include <gtest/gtest.h>

namespace korvella::core::projects {
namespace {

// Copies to plain optional strings so that EXPECT_EQ can compare and print them.
std::optional<std::string> text_of(const std::optional<SecretString>& s) {
  if (!s) return std::nullopt;
  return std::string(s->view());
}

TEST(TrimmedText, TrimsUnicodeWhiteSpaceAndBlankIsAbsent) {
  EXPECT_EQ(text_of(trimmed_text(std::nullopt)), std::nullopt);
  EXPECT_EQ(text_of(trimmed_text(SecretString(" \t\u00a0\u2003\n"))), std::nullopt);
  // Only the ends are trimmed: the two spaces between the words stay.
  EXPECT_EQ(text_of(trimmed_text(SecretString("\u3000 launch  plan \u00a0"))), "launch  plan");
}

TEST(TaskKeyPrefix, TrimmedUpperCasedAndBlankMeansNone) {
  EXPECT_EQ(text_of(task_key_prefix("  ops ")), "OPS");
  EXPECT_EQ(text_of(task_key_prefix("\u00a0stra\u00dfe\t")), "STRASSE");  // one character became two
  EXPECT_EQ(text_of(task_key_prefix("a-1_b")), "A-1_B");                // no other rule on the characters
  EXPECT_EQ(text_of(task_key_prefix(" \u2003 ")), std::nullopt);
  EXPECT_EQ(text_of(task_key_prefix("")), std::nullopt);
}

}  // namespace
}  // namespace korvella::core::projects
