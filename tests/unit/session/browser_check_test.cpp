/*
 * Checks that callback_address puts port and state into the query of the challenge address, ahead
 * of any fragment.
 */
#include "session/browser_check.hpp"

#include <gtest/gtest.h>

namespace korvella::session::challenge {
namespace {

TEST(CallbackAddress, AddsPortAndStateToTheQueryBeforeAnyFragment) {
  // A question mark after the # belongs to the fragment, so the last address has no query yet and
  // port must start one with its own question mark.
  const struct {
    const char* challenge;
    const char* expected;
  } cases[] = {
      {"https://c.example/check", "https://c.example/check?port=4711&state=S"},
      {"https://c.example/check?session=1", "https://c.example/check?session=1&port=4711&state=S"},
      {"https://c.example/check#top", "https://c.example/check?port=4711&state=S#top"},
      {"https://c.example/check?a=b#x?y", "https://c.example/check?a=b&port=4711&state=S#x?y"},
      {"https://c.example/check#x?y", "https://c.example/check?port=4711&state=S#x?y"},
  };
  for (const auto& c : cases) EXPECT_EQ(callback_address(c.challenge, 4711, "S"), c.expected) << c.challenge;
}

}  // namespace
}  // namespace korvella::session::challenge
