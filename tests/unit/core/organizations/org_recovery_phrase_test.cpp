/*
 * Checks the recovery phrase made for an organization key: its word count, the settings stored in
 * its wrap blob, that a second call gives a different phrase, and the error when random bytes
 * can't be drawn.
 */
#include "core/organizations/org_recovery_phrase.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/random.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

// Makes every draw fail, so the error names the first one attempted.
struct FailingSource final : crypto::RandomSource {
  std::expected<void, std::string> fill(std::span<std::uint8_t>) override {
    return std::unexpected(std::string("no entropy"));
  }
};

TEST(RecoveryPhrase, TwelveWordsAndAWrapBlobWithTheFixedSettings) {
  const auto made = derive_recovery_phrase(testing::key_of(0x0A));
  ASSERT_TRUE(made) << made.error().display();
  const std::string phrase(made->phrase.view());
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 11);
  // The wrap blob is base64 around a JSON document, so it is decoded before the limits can be
  // read.
  const auto blob = crypto::decode_base64(made->wrap_blob);
  ASSERT_TRUE(blob);
  const auto document = nlohmann::json::parse(blob->begin(), blob->end());
  EXPECT_EQ(document.at("memLimit"), 67108864);
  EXPECT_EQ(document.at("opsLimit"), 3);

  // Two calls never share a phrase.
  const auto again = derive_recovery_phrase(testing::key_of(0x0A));
  ASSERT_TRUE(again);
  EXPECT_NE(again->phrase.view(), made->phrase.view());
}

TEST(RecoveryPhrase, AFailedDrawNamesWhatWasBeingMade) {
  FailingSource source;
  // Declared after source, so it is destroyed first and does not outlive the object it refers to.
  crypto::ScopedRandomSource installed(source);
  const auto bytes = random_bytes("organization recovery salt");
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().display(), "configuration error: could not generate organization recovery salt: no entropy");
  // The phrase's entropy is drawn before the salt, so its label is the one reported.
  const auto made = derive_recovery_phrase(testing::key_of(0x0A));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "could not generate organization recovery entropy: no entropy");
}

}  // namespace
}  // namespace korvella::core::organizations
