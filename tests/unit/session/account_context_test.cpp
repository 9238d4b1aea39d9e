/*
 * Checks that new_account_context trims slashes from the end of the API address and leaves the
 * email as it was given.
 */
#include "session/account_context.hpp"

#include <gtest/gtest.h>

namespace korvella::session {
namespace {

TEST(NewAccountContext, RemovesEveryTrailingSlashAndNothingElse) {
  // In the last case the blank ends the trimming: one slash goes, and the slash before the blank
  // stays.
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://api.example///", "https://api.example"},
      {"https://api.example/v1/", "https://api.example/v1"},
      {"https://api.example/v1", "https://api.example/v1"},
      {"///", ""},
      {"", ""},
      {"http://x/ /", "http://x/ "},
  };
  for (const auto& c : cases) EXPECT_EQ(new_account_context(c.url, "a@b").api_url, c.expected) << c.url;
}

TEST(NewAccountContext, KeepsTheEmailExactly) {
  EXPECT_EQ(new_account_context("https://x", "  Me@Example.com ").email, "  Me@Example.com ");
}

}  // namespace
}  // namespace korvella::session
