/*
 * Checks that sealing and opening agree and that failures are told apart: a key of the wrong
 * length is a format error, while data that does not authenticate is an auth error.
 */
#include "crypto/aead.hpp"

#include <gtest/gtest.h>

#include "support/crypto_printers.hpp"

namespace korvella::crypto {
namespace {

const std::array<std::uint8_t, 24> k_nonce{1, 2, 3};

TEST(Aead, AppendsTheTagAndOpensWithTheSameInputs) {
  const Bytes key(32, 9);
  const auto sealed = aead_seal(key, k_nonce, as_bytes("plain"), as_bytes("ad"));
  ASSERT_TRUE(sealed);
  // Five bytes of plaintext plus the 16-byte tag. The nonce is not in the output, so the opener
  // has to supply it.
  EXPECT_EQ(sealed->size(), 5u + 16u);
  const auto opened = aead_open(key, k_nonce, *sealed, as_bytes("ad"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "plain");
  EXPECT_EQ(aead_open(key, k_nonce, *sealed, as_bytes("AD")).error(), CryptoError::auth());
  // Fifteen bytes cannot even hold a tag.
  EXPECT_EQ(aead_open(key, k_nonce, ByteView(*sealed).first(15), {}).error(), CryptoError::auth());
}

TEST(Aead, KeyMustBe32Bytes) {
  for (const std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    EXPECT_EQ(aead_seal(Bytes(size, 1), k_nonce, {}, {}).error(),
              CryptoError::format("key must be 32 bytes"));
    EXPECT_EQ(aead_open(Bytes(size, 1), k_nonce, Bytes(16, 0), {}).error(),
              CryptoError::format("key must be 32 bytes"));
  }
}

}  // namespace
}  // namespace korvella::crypto
