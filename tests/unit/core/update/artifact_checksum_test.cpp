/*
 * Compares the result of verify_artifact_sha256 as text: outcome flattens it to "ok" or the
 * displayed error, so each case pins the exact message. One valid digest, k_abc, serves as the
 * match, as the expected side of a mismatch, and as the base from which malformed digests are cut.
 */
#include "core/update/artifact_checksum.hpp"

#include <gtest/gtest.h>

namespace korvella::core::update {
namespace {

// SHA-256 of "abc", the published test vector.
constexpr const char* k_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string outcome(std::string_view body, std::string_view manifest_sha256) {
  auto verified = verify_artifact_sha256(as_bytes(body), manifest_sha256);
  return verified ? "ok" : verified.error().display();
}

TEST(VerifyArtifactSha256, AcceptsTheMatchingDigestInAnyCaseWithBlanks) {
  EXPECT_EQ(outcome("abc", k_abc), "ok");
  std::string upper(k_abc);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(outcome("abc", " \t" + upper + "\n"), "ok");
}

TEST(VerifyArtifactSha256, RefusesAMismatchNamingBothDigests) {
  EXPECT_EQ(outcome("abd", k_abc),
            std::string("refused: download checksum mismatch for Korvella artifact: expected ") + k_abc +
                ", got a52d159f262b2c6ddb724a61840befc36eb30c88877a4030b65cbe86298449c9; installed binaries "
                "were not touched");
}

TEST(VerifyArtifactSha256, AChecksumThatIsNoDigestIsAConfigError) {
  const std::string digest(k_abc);
  // One digit short, one too many, the right length of 64 but ending in a non-hex g, and empty:
  // length and alphabet both count.
  for (const std::string& bad : {digest.substr(1), digest + "0", digest.substr(1) + "g", std::string("")}) {
    EXPECT_EQ(outcome("abc", bad), "configuration error: manifest contains an invalid SHA256 checksum")
        << bad;
  }
}

}  // namespace
}  // namespace korvella::core::update
