/*
 * Checks when a share may be sealed to the key the service lists for an agent. The fixture's
 * helper runs one check against a fresh trust state and commits it, so what one call pins reaches
 * the next through the session's state folder. With no stored secret the first keys are pinned and
 * later ones compared with them; with a stored secret, the listed key must belong to it and no pin
 * is written. Tests call the helper several times in a row, so the order of calls within a test
 * matters.
 */
#include "core/trust/agent_trust.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sealed_box.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/trust_file_lines.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;

// Both helpers dereference their results unchecked, so they are only for well-formed fixture keys.
// Malformed keys go straight to the check as text.
std::string public_of(const SecretBytes& secret) {
  const auto key = crypto::x25519_public_key(*crypto::x25519_secret_of(secret));
  return crypto::encode_base64(key);
}

std::string fingerprint_of(const std::string& base64) {
  return crypto::key_fingerprint(*crypto::decode_base64(base64));
}

// Members are initialised in the order declared: the session needs the service, and the agent's
// public key is derived from its secret. The service key is a second well-formed X25519 key, used
// as the swapped one, so a refusal comes from the mismatch and not from its form.
struct AgentTrust : ::testing::Test {
  TempDir config;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  SecretBytes agent_secret = key_of(0x55);
  std::string agent_key = public_of(agent_secret);
  std::string service_key = public_of(key_of(0x66));
  std::string signing_key = crypto::encode_base64(key_of(0x77));

  // Pins are written under the state folder, so each test gets its own temporary one and starts
  // with nothing pinned.
  void SetUp() override { session.state_dir = config.path(); }

  std::string pins_path() const { return (config.path() / k_peer_keys_file.name).string(); }

  // One share's check, committed as the share commits it before sealing.
  Result<CheckedAgentKey> seal_to(std::string_view listed, std::optional<std::string_view> signing,
                                  const std::optional<SecretBytes>& kept = std::nullopt,
                                  AgentKeyRule rule = AgentKeyRule::pinned_without_bundle) {
    // A failed check returns before the commit, so a refused key leaves nothing behind in the pins
    // file.
    TrustState state(session);
    TRY_ASSIGN(auto checked, check_agent_key(state, {"a-1", listed, signing}, kept, rule, "the share's key"));
    TRY(state.commit());
    return checked;
  }
};

TEST_F(AgentTrust, WithoutABundleTheFirstKeyIsPinnedAndAnotherLaterIsRefusedNamingBothAndTheLine) {
  const auto first = seal_to(agent_key, signing_key);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->first_seen);
  EXPECT_EQ(crypto::encode_base64(first->sealing_key), agent_key);
  const auto again = seal_to(agent_key, signing_key);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_FALSE(again->first_seen);

  // The signing key stays the same here, and further down the X25519 key does, so each refusal can
  // be traced to one changed key.
  const auto swapped = seal_to(service_key, signing_key);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().display(),
            fmt::format(
                "refused: the X25519 key the service gives for agent a-1 is not the one this device pinned "
                "for that agent: pinned {}, given {}; refusing to seal the share's key to it. {}",
                fingerprint_of(agent_key), fingerprint_of(service_key),
                pin_way_back(std::array{file_line(pins_path(), "agent:a-1 ")},
                             fmt::format("compare {} with the fingerprint of the agent's key on the machine "
                                         "that made it",
                                         fingerprint_of(service_key)))));
  const std::string other_signing = crypto::encode_base64(key_of(0x78));
  const auto resigned = seal_to(agent_key, other_signing);
  ASSERT_FALSE(resigned);
  EXPECT_NE(resigned.error().message().find("the Ed25519 key the service gives for agent a-1"),
            std::string::npos)
      << resigned.error().message();
}

TEST_F(AgentTrust, ASigningKeyListedLaterIsFilledInAndOneLeftOutLaterStillSeals) {
  // This pins the agent with no signing key. The next call adds one, yet the agent is already
  // known, so it doesn't count as first seen.
  ASSERT_TRUE(seal_to(agent_key, std::nullopt));
  const auto filled = seal_to(agent_key, signing_key);
  ASSERT_TRUE(filled) << filled.error().display();
  EXPECT_FALSE(filled->first_seen);
  // Leaving the signing key out is accepted but does not erase the pinned one, which the last
  // check shows by offering a different key.
  const auto left_out = seal_to(agent_key, std::nullopt);
  ASSERT_TRUE(left_out) << left_out.error().display();
  // The filled-in key now holds: another one is refused.
  EXPECT_FALSE(seal_to(agent_key, crypto::encode_base64(key_of(0x78))));
}

TEST_F(AgentTrust, WhereTheBundleIsKeptItDecidesAndNothingIsPinned) {
  const auto kept = seal_to(agent_key, signing_key, agent_secret);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_FALSE(kept->first_seen);
  // The stored secret is still the agent's, so the public key derived from it differs from the one
  // listed, and the check refuses without any pin to compare with.
  const auto swapped = seal_to(service_key, signing_key, agent_secret);
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().message().find("that is not the key of the agent's secret stored on this device"),
            std::string::npos);
  // Looked at after one accepted and one refused key, so neither outcome may create the file.
  EXPECT_FALSE(std::filesystem::exists(pins_path()));
}

TEST_F(AgentTrust, KeysThatCannotBePinnedAndAMissingFolderAreRefusedBeforeAnythingIsKept) {
  // Four base64 characters decode to three bytes, so "AAAA" passes the decoding and fails on
  // length. The other two fail on content and on the decoding itself.
  const std::pair<std::string, std::string> malformed[] = {
      {"AAAA",
       "refused: the agent X25519 public key the service gives for agent a-1 holds 3 bytes, not 32; "
       "refusing to pin it or seal to it"},
      {crypto::encode_base64(Bytes(32, 0)),
       "refused: the agent X25519 public key the service gives for agent "
       "a-1 is all zero; refusing to pin it or seal to it"},
      {"not base64!", "refused: agent X25519 public key is not valid base64: "},
  };
  for (const auto& [listed, text] : malformed) {
    const auto refused = seal_to(listed, signing_key);
    ASSERT_FALSE(refused) << listed;
    // Only the start is compared, because the base64 refusal goes on with further detail after its
    // colon.
    EXPECT_TRUE(refused.error().display().starts_with(text)) << refused.error().display();
  }
  EXPECT_FALSE(std::filesystem::exists(pins_path()));

  session.state_dir.reset();
  const auto no_folder = seal_to(agent_key, signing_key);
  ASSERT_FALSE(no_folder);
  // With nowhere to keep a pin the call fails as a configuration error, even though the keys
  // themselves are good.
  EXPECT_EQ(no_folder.error().kind(), CliError::Kind::Config);
  // The account key still needs the bundle, pinned or not.
  session.state_dir = config.path();
  // The pin is made first so that the refusal below can only come from the stricter rule: the same
  // keys would pass under the default one.
  ASSERT_TRUE(seal_to(agent_key, signing_key));
  const auto account_key = seal_to(agent_key, signing_key, std::nullopt, AgentKeyRule::bundle_required);
  ASSERT_FALSE(account_key);
  EXPECT_NE(account_key.error().message().find("this machine keeps no key bundle of agent a-1"),
            std::string::npos);
}

}  // namespace
}  // namespace korvella::core::trust
