#include "crypto/blake2b.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace korvella::crypto {
namespace {

TEST(Blake2b128Hex, KnownDigests) {
  struct Case {
    std::string_view input;
    std::string_view hex;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {""sv, "cae66941d9efbd404e4d88758ea67670"},
      {"abc"sv, "cf4ab791c62b8d2b2109c90275287816"},
      // An embedded NUL is hashed like any other byte.
      {"s\0u"sv, "7ed5ebf263c72332e6adfdca1ef9405c"},
  };
  for (const Case& c : cases) EXPECT_EQ(blake2b_128_hex(as_bytes(c.input)), c.hex) << c.input.size();
}

}  // namespace
}  // namespace korvella::crypto
