/*
 * The address a user opens for a human-check is taken out of the service's error body, checked for
 * use, and reduced to its origin; tables of inputs fix the result of each step. Finding no address
 * is a success with an empty optional, while finding a bad one is a CliError.
 */
#include "session/challenge_url.hpp"

#include <gtest/gtest.h>

namespace korvella::session {
namespace {

constexpr const char* k_unusable =
    "the API asked for a browser human-check but gave an unusable challenge address; update the CLI "
    "(`korvella self-update`) or log in from the web app";

TEST(IsUsableChallengeUrl, HttpsWithHostAndNoBlankOrControl) {
  // The scheme is matched in lower case only, and at least one host character must come before the
  // first /, ? or #. Blanks and controls are judged as decoded characters, not bytes, so U+3000 is
  // refused while U+2713 passes; text that is not valid UTF-8 is refused too.
  const struct {
    const char* text;
    bool usable;
  } cases[] = {
      {"https://challenge.example/check", true},
      {"https://user:pw@challenge.example:8443/p?q=1#frag", true},
      {"https://h", true},
      {"https://h?x", true},
      {"http://challenge.example/", false},
      {"HTTPS://challenge.example/", false},
      {"https:///path", false},
      {"https://?q", false},
      {"https://#f", false},
      {"https://", false},
      {"https://a b", false},
      {"https://a/\tb", false},
      {"https://a/b\x7f", false},
      {"https://a/b\xc2\x85", false},      // U+0085, a C1 control
      {"https://a/b\xe3\x80\x80", false},  // U+3000 ideographic space
      {"https://a/b\xc2\xa0", false},      // U+00A0 no-break space
      {"https://a/\xe2\x9c\x93", true},    // U+2713 is neither
      {"https://a/\xff", false},
      {"https://a/\xc0\xaf", false},  // an overlong "/"
      {"https://a/\xe2\x9c", false},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_challenge_url(c.text), c.usable) << c.text;
}

TEST(ChallengeUrlFromError, FindsTheAddressWhereTheServicePutsIt) {
  // A top-level challengeUrl decides even when it is not a string: the number 5 gives none,
  // although extensions holds a usable address.
  const struct {
    const char* body;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"challengeUrl":"https://c.example/x"})", "https://c.example/x"},
      {R"({"title":"t","extensions":{"challengeUrl":"https://c.example/y"}})", "https://c.example/y"},
      {R"({"challengeUrl":5,"extensions":{"challengeUrl":"https://c.example/y"}})", std::nullopt},
      {R"({"challengeUrl":null})", std::nullopt},
      {R"({"extensions":"https://c.example/y"})", std::nullopt},
      {R"({"extensions":{"other":1}})", std::nullopt},
      {R"(["https://c.example/x"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = challenge_url_from_error(c.body);
    ASSERT_TRUE(found) << c.body;
    EXPECT_EQ(*found, c.expected) << c.body;
  }
}

TEST(ChallengeUrlFromError, AnUnusableAddressIsAConfigError) {
  for (const char* body : {R"({"challengeUrl":"http://c.example/x"})", R"({"challengeUrl":"https:///x"})",
                           R"({"extensions":{"challengeUrl":"https://c.example/a b"}})"}) {
    const auto found = challenge_url_from_error(body);
    ASSERT_FALSE(found) << body;
    EXPECT_EQ(found.error().kind(), CliError::Kind::Config);
    EXPECT_EQ(found.error().message(), k_unusable);
  }
}

TEST(OriginOfChallengeUrl, SchemeAndHostAsABrowserWritesThem) {
  // User info, path, query and fragment are dropped, the host is lower-cased, and port 443 is left
  // out as the https default while other ports stay. A browser's Origin header has this form, so
  // the two can be compared as text.
  EXPECT_EQ(origin_of_challenge_url("https://Challenge.Example/check?x#y"), "https://challenge.example");
  EXPECT_EQ(origin_of_challenge_url("https://u:p@c.example:8443/p"), "https://c.example:8443");
  EXPECT_EQ(origin_of_challenge_url("https://c.example:443/p"), "https://c.example");
  EXPECT_EQ(origin_of_challenge_url("https://127.0.0.1:4431#f"), "https://127.0.0.1:4431");
}

}  // namespace
}  // namespace korvella::session
