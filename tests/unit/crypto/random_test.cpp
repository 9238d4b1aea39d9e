/*
 * Checks random_key and the mechanism that replaces its source in tests. A ScopedRandomSource
 * redirects draws for the current thread while it lives, and the previous source returns when it
 * is destroyed.
 */
#include "crypto/random.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/crypto_printers.hpp"
#include "support/scripted_random.hpp"

namespace korvella::crypto {
namespace {

TEST(Random, FreshKeysAre32DistinctBytes) {
  const auto a = random_key();
  const auto b = random_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_NE(*a, *b);
}

TEST(Random, FailedDrawNamesTheGeneratorError) {
  testing::ScriptedRandom broken({});
  broken.fail_at(0, "getrandom: ENOSYS");
  ScopedRandomSource scope(broken);
  EXPECT_EQ(random_key().error(), CryptoError::format("rng failure: getrandom: ENOSYS"));
}

TEST(Random, OverrideIsPerThreadAndNests) {
  // Each script holds exactly one draw, filled with its own byte, so the value of a key tells
  // which source served it.
  testing::ScriptedRandom outer({Bytes(32, 1)});
  testing::ScriptedRandom inner({Bytes(32, 2)});
  {
    ScopedRandomSource a(outer);
    {
      ScopedRandomSource b(inner);
      EXPECT_EQ(*random_key(), SecretBytes(32, 2));
    }
    std::thread other(
        [] { EXPECT_NE(*random_key(), SecretBytes(32, 1)) << "another thread draws from the OS"; });
    other.join();
    // The outer script can still serve here because neither the nested draw nor the other thread
    // used its only entry.
    EXPECT_EQ(*random_key(), SecretBytes(32, 1));
  }
  EXPECT_TRUE(outer.exhausted() && inner.exhausted());
}

}  // namespace
}  // namespace korvella::crypto
