/*
 * Checks which web addresses are accepted for shares: an accepted one comes back as given without
 * its trailing slashes, and a refused one is a configuration error that shows the expected form.
 * The cases are tables of plain strings and share no state. An empty address and a missing one are
 * different inputs, the first staying empty and the second giving the default.
 */
#include "core/sharing/web_origin.hpp"

#include <gtest/gtest.h>

namespace korvella::core::sharing {
namespace {

TEST(ShareWebOrigin, HttpsOriginsWithOrWithoutAPathAndLoopbackHttpAreKeptWithoutTrailingSlashes) {
  const struct {
    const char* given;
    const char* kept;
  } cases[] = {
      {"https://app.example.com", "https://app.example.com"},
      {"https://app.example.com//", "https://app.example.com"},
      {"HTTPS://App.Example.com:8443/", "HTTPS://App.Example.com:8443"},
      {"https://[2001:db8::1]:443", "https://[2001:db8::1]:443"},
      {"http://127.0.0.1:5173", "http://127.0.0.1:5173"},
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://[::1]", "http://[::1]"},
      {"https://app.example.com/korvella/", "https://app.example.com/korvella"},
      {"https://app.example.com:8443/a/b%20c/~d;v=1", "https://app.example.com:8443/a/b%20c/~d;v=1"},
      {"http://localhost:3000/app//", "http://localhost:3000/app"},
      // Nothing but slashes: the relative address.
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases) {
    const auto origin = share_web_origin(std::string(c.given));
    ASSERT_TRUE(origin) << c.given << ": " << origin.error().display();
    EXPECT_EQ(*origin, c.kept);
  }
}

TEST(ShareWebOrigin, AnythingButAnOriginIsAConfigurationError) {
  // Each of these would put the token (and a link's key) somewhere else than
  // an authenticated web application's origin.
  for (const char* given :
       {" ", "app.example.com", "/share", "http://app.example.com", "http://app.example.com/app",
        "http://127.0.0.1.evil.example", "ftp://x.example", "javascript:alert(1)", "https://", "https:///app",
        "https://app.example.com/a?x=1", "https://app.example.com/a#k", "https://app.example.com/a b",
        "https://app.example.com/%zz", "https://app.example.com/%2", "https://app.example.com?x=1",
        "https://app.example.com#k", "https://user@app.example.com", "https://app.example.com:",
        "https://app.example.com:99999", "https://-bad.example", "https://a..example", "https://[::1",
        "https://app example.com", "http://128.0.0.1"}) {
    const auto origin = share_web_origin(std::string(given));
    ASSERT_FALSE(origin) << given;
    EXPECT_EQ(origin.error().kind(), CliError::Kind::Config) << given;
    EXPECT_NE(origin.error().display().find("https://host[:port][/path]"), std::string::npos) << given;
  }
}

TEST(ShareWebOrigin, WithoutAnOriginTheBuiltInOneIsUsed) {
  const auto origin = share_web_origin(std::nullopt);
  ASSERT_TRUE(origin) << origin.error().display();
  // Only the shape is checked, so the built-in address can change without touching this test.
  EXPECT_TRUE(origin->starts_with("https://"));
  EXPECT_FALSE(origin->ends_with("/"));
}

}  // namespace
}  // namespace korvella::core::sharing
