/*
 * Checks the text form of an agent's two secret keys: generate_agent_keys draws them,
 * encode_agent_key_bundle writes them as JSON, and parse_agent_key_bundle gives back the X25519
 * secret alone. The refusals cover a wrong length, a missing or mistyped key, bad Base64 and
 * broken JSON.
 */
#include "session/agent_keys.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/sealed_box.hpp"

namespace korvella::session {
namespace {

TEST(AgentKeys, BundleHoldsBothSecretsInKeyOrderAndReadsBack) {
  auto keys = generate_agent_keys();
  ASSERT_TRUE(keys);
  const SecretString bundle = encode_agent_key_bundle(*keys);
  const std::string_view text = bundle.view();
  ASSERT_TRUE(text.starts_with(R"({"ed25519Sk":")"));
  const std::size_t x = text.find(R"(","x25519Sk":")");
  ASSERT_NE(x, std::string_view::npos);
  // The opening text up to the first value is 14 characters long, and so is the separator found at
  // x; the last 2 taken off the second value are the closing quote and brace.
  const std::string_view ed = text.substr(14, x - 14);
  const std::string_view xs = text.substr(x + 14, text.size() - x - 14 - 2);
  // 32 bytes are ten groups of three with 2 bytes over, which Base64 writes as 44 characters
  // ending in exactly one equals sign.
  EXPECT_EQ(ed.size(), 44u);
  EXPECT_EQ(xs.size(), 44u);
  EXPECT_TRUE(ed.ends_with("=") && !ed.ends_with("=="));
  EXPECT_TRUE(text.ends_with(R"("})"));

  const auto secret = parse_agent_key_bundle(text);
  ASSERT_TRUE(secret);
  EXPECT_EQ(*secret, keys->x25519_sk);
  // The published public key belongs to the stored secret.
  EXPECT_EQ(crypto::x25519_public_key(std::span<const std::uint8_t, 32>(secret->data(), 32)),
            keys->x25519_pk);
}

TEST(AgentKeys, TwoDrawsDiffer) {
  auto a = generate_agent_keys();
  auto b = generate_agent_keys();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->x25519_sk, b->x25519_sk);
  EXPECT_NE(a->ed25519_pk, b->ed25519_pk);
}

TEST(ParseAgentKeyBundle, RefusesWhatIsNotABundle) {
  // Valid Base64 that decodes to one byte too few, so the length check is reached.
  const std::string short_key = crypto::encode_base64(Bytes(31, 7));
  const struct {
    std::string text;
    CryptoError::Kind kind;
    std::string message;
  } cases[] = {
      {R"({"x25519Sk":")" + short_key + R"("})", CryptoError::Kind::Format,
       "agent X25519 secret must be 32 bytes, got 31"},
      {R"(["x25519Sk"])", CryptoError::Kind::Format, "agent key bundle missing x25519Sk"},
      {R"({"x25519Sk":5})", CryptoError::Kind::Format, "agent key bundle missing x25519Sk"},
      {R"({"ed25519Sk":"AAAA"})", CryptoError::Kind::Format, "agent key bundle missing x25519Sk"},
      {R"({"x25519Sk":"not base64!"})", CryptoError::Kind::Base64, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_agent_key_bundle(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind(), c.kind) << c.text;
    // An empty message in the table means that only the kind is checked.
    if (!c.message.empty()) {
      EXPECT_EQ(parsed.error().message(), c.message);
    }
  }
  const auto broken = parse_agent_key_bundle("{\"x25519Sk\":");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("agent key bundle: ")) << broken.error().message();
}

}  // namespace
}  // namespace korvella::session
