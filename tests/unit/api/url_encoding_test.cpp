/*
 * Pins two byte-wise text encoders against fixed pairs of input and output. One percent-encodes a
 * URL component, where a space becomes %20; the other writes form data, where a space becomes +
 * and a literal + must therefore become %2B.
 */
#include "api/url_encoding.hpp"

#include <gtest/gtest.h>

namespace korvella::api {
namespace {

TEST(PercentEncodeComponent, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(percent_encode_component("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode_component("a b&c=d#e/f?g+h%"), "a%20b%26c%3Dd%23e%2Ff%3Fg%2Bh%25");
  EXPECT_EQ(percent_encode_component("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode_component(""), "");
}

TEST(FormUrlencode, EncodesAsAFormSerialiserDoes) {
  EXPECT_EQ(form_urlencode("a+b c@example.com"), "a%2Bb+c%40example.com");
  // The two encoders part here: the form keeps * and turns ~ into %7E, while the component encoder
  // leaves ~ alone.
  EXPECT_EQ(form_urlencode("Az09*-._~"), "Az09*-._%7E");
  EXPECT_EQ(form_urlencode(" J\xC3\xB6rg "), "+J%C3%B6rg+");
}

TEST(PercentEncodeComponent, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"me@example.com", "me%40example.com"},
      {"a+b", "a%2Bb"},
      {"caf\u00e9", "caf%C3%A9"},
      {"../x/y?z#f", "..%2Fx%2Fy%3Fz%23f"},
      {std::string("\x01\x7f", 2), "%01%7F"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace korvella::api
