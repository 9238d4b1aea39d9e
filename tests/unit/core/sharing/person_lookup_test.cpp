#include "core/sharing/peer_key_pins.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "grant_fixture.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

struct PeerKeyPins : GrantTest {
  TempDir dir;
  TestAccount other = make_account(0x66);

  void SetUp() override {
    GrantTest::SetUp();
    session.state_dir = dir.path();
  }

  Bytes key_of_text(const std::string& base64) { return *crypto::decode_base64(base64); }

  std::string pinned_file() const {
    std::ifstream in(dir.path() / k_peer_keys_file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(PeerKeyPins, ThePublishedKeysArePinnedOnFirstUseAndAnotherKeyOfTheAccountIsRefused) {
  const auto first = lookup_pinned_sharing_key(session, k_mark_email);
  ASSERT_TRUE(first && *first) << first.error().display();
  EXPECT_NE(pinned_file().find("u-mark sealing:" + mark.x25519_public_key + " signing:" + mark.ed25519_public_key),
            std::string::npos);
  EXPECT_TRUE(lookup_pinned_sharing_key(session, k_mark_email));  // the same keys again

  const auto file = (dir.path() / k_peer_keys_file).string();
  const auto refusal = [&](std::string_view kind, const std::string& pinned, const std::string& given) {
    return fmt::format(
        "refused: the {} key the service gives for mark@korvella.example (account u-mark) is not the one this "
        "device pinned for that account: pinned {}, given {}; refusing to use it. If mark@korvella.example really "
        "has a new key, remove the line of u-mark from {} and run the command again",
        kind, crypto::key_fingerprint(key_of_text(pinned)), crypto::key_fingerprint(key_of_text(given)), file);
  };
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"x25519PublicKey", other.x25519_public_key}},
       refusal("sealing", mark.x25519_public_key, other.x25519_public_key)},
      {{{"ed25519PublicKey", other.ed25519_public_key}},
       refusal("signing", mark.ed25519_public_key, other.ed25519_public_key)},
  };
  for (const auto& [swapped, text] : cases) {
    auto answer = public_key_json(mark, "u-mark", "pk-mark");
    answer.update(swapped);
    service.on_json("GET", std::string(k_mark_lookup), answer);
    const auto changed = lookup_pinned_sharing_key(session, k_mark_email);
    ASSERT_FALSE(changed) << text;
    EXPECT_EQ(changed.error().display(), text);
  }

  // The same keys under another account id are that account's own first use.
  service.on_json("GET", std::string(k_mark_lookup), public_key_json(other, "u-other", "pk-other"));
  EXPECT_TRUE(lookup_pinned_sharing_key(session, k_mark_email));
}

TEST_F(PeerKeyPins, AKindSeenLaterIsAddedToTheAccountsLineAndAnIdThatIsNoIdIsRefused) {
  const auto signing = key_of_text(mark.ed25519_public_key);
  const PeerKey only_signing{PeerKeyKind::signing, signing};
  ASSERT_TRUE(check_peer_keys(session, "u-mark", "the owner of grant g1", {&only_signing, 1}));
  EXPECT_NE(pinned_file().find("u-mark sealing:- signing:" + mark.ed25519_public_key), std::string::npos);
  ASSERT_TRUE(lookup_pinned_sharing_key(session, k_mark_email));
  EXPECT_NE(pinned_file().find("u-mark sealing:" + mark.x25519_public_key + " signing:" + mark.ed25519_public_key),
            std::string::npos);

  const auto forged = check_peer_keys(session, "u-other\nu-mark", "the owner of grant g1", {&only_signing, 1});
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().display(),
            "refused: the service names the owner of grant g1 by an account id that is not one (u-other\nu-mark); "
            "refusing its keys");
}

TEST_F(PeerKeyPins, WithoutAConfigurationFolderNothingIsPinned) {
  session.state_dir.reset();
  ASSERT_TRUE(lookup_pinned_sharing_key(session, k_mark_email));
  service.on_json("GET", std::string(k_mark_lookup), public_key_json(other, "u-mark", "pk-mark"));
  EXPECT_TRUE(lookup_pinned_sharing_key(session, k_mark_email));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / k_peer_keys_file));
}

}  // namespace
}  // namespace korvella::core::sharing
