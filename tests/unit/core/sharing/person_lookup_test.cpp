/*
 * Looks up a person's published sharing keys by address and holds them against the keys this
 * device has pinned. The first lookup writes the pins and later ones must match them, so within a
 * test the order of calls matters: the pin file carries the state from one lookup to the next. The
 * fake service's answer is replaced between calls to stand for a changed key or a changed account.
 */
#include "core/sharing/person_lookup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "grant_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/trust_file_lines.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

struct PersonLookup : GrantTest {
  TestAccount other = make_account(0x66);

  Bytes key_of_text(const std::string& base64) { return *crypto::decode_base64(base64); }

  // The file is read afresh on each call, so the text shows what has been written so far. A
  // missing file gives an empty string.
  std::string pinned_file() const {
    std::ifstream in(config.path() / trust::k_peer_keys_file.name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_F(PersonLookup, ThePublishedKeysArePinnedOnFirstUseAndAnotherKeyOfTheAccountIsRefused) {
  const auto first = lookup_pinned_sharing_key(session, k_mark_email);
  ASSERT_TRUE(first && *first) << first.error().display();
  EXPECT_TRUE((*first)->trusted.first_seen);
  // The leading newline ties the match to the start of a line. Without it, "u-mark sealing:" would
  // also be found inside the address entry, which contains "account:u-mark sealing:", and a
  // missing account entry would go unnoticed.
  EXPECT_NE(pinned_file().find("\nu-mark sealing:" + mark.x25519_public_key +
                               " signing:" + mark.ed25519_public_key),
            std::string::npos);
  EXPECT_NE(pinned_file().find("\nemail:mark@korvella.example account:u-mark sealing:" +
                               mark.x25519_public_key + " signing:" + mark.ed25519_public_key),
            std::string::npos);
  const auto again = lookup_pinned_sharing_key(session, k_mark_email);  // the same keys again
  ASSERT_TRUE(again && *again);
  EXPECT_FALSE((*again)->trusted.first_seen);

  const auto file = (config.path() / trust::k_peer_keys_file.name).string();
  // Builds the full expected message, including the lines of the pin file that hold the two
  // entries. It must be called after the first lookup, since those entries are not there before
  // it.
  const auto refusal = [&](std::string_view kind, const std::string& pinned, const std::string& given) {
    const std::string given_fingerprint = crypto::key_fingerprint(key_of_text(given));
    return fmt::format(
        "refused: the {} key the service gives for mark@korvella.example (account u-mark) is not the one "
        "this device pinned for that account: pinned {}, given {}; refusing to use it. {}",
        kind, crypto::key_fingerprint(key_of_text(pinned)), given_fingerprint,
        trust::pin_way_back(
            std::array{file_line(file, "u-mark "), file_line(file, "email:mark@korvella.example ")},
            fmt::format("ask mark@korvella.example for the fingerprint of their {} key that "
                        "their own results show, and compare it with {}",
                        kind, given_fingerprint)));
  };
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"x25519PublicKey", other.x25519_public_key}},
       refusal("sealing", mark.x25519_public_key, other.x25519_public_key)},
      {{{"ed25519PublicKey", other.ed25519_public_key}},
       refusal("signing", mark.ed25519_public_key, other.ed25519_public_key)},
  };
  for (const auto& [swapped, text] : cases) {
    // Each round starts again from Mark's real answer and swaps one key, so the other key still
    // matches its pin and the refusal has to name the kind that changed.
    auto answer = public_key_json(mark, "u-mark", "pk-mark");
    answer.update(swapped);
    service.on_json("GET", std::string(k_mark_lookup), answer);
    const auto changed = lookup_pinned_sharing_key(session, k_mark_email);
    ASSERT_FALSE(changed) << text;
    EXPECT_EQ(changed.error().display(), text);
  }

  // The address answered with another account, keys and all, is still Mark's address.
  service.on_json("GET", std::string(k_mark_lookup), public_key_json(other, "u-other", "pk-other"));
  const auto moved = lookup_pinned_sharing_key(session, k_mark_email);
  ASSERT_FALSE(moved);
  // rfind with position 0 matches only at the start, so this is a prefix test; the advice that
  // follows in the message is left open.
  EXPECT_EQ(moved.error().display().rfind("refused: the service answers account u-other for "
                                          "mark@korvella.example, which this device pinned to account u-mark",
                                          0),
            0u)
      << moved.error().display();
}

TEST_F(PersonLookup, AnAccountPinnedAsAnOwnerGetsItsSealingKeyAddedAndAnIdThatIsNoIdIsRefused) {
  {
    // Only the signing key is known at this point, so the account's entry is written with "-" for
    // the sealing key. The inner scope ends this TrustState after its commit, before the lookup
    // works with the same file.
    trust::TrustState trust(session);
    ASSERT_TRUE(trust::check_account_key(trust, "u-mark", "the owner of grant g1",
                                         trust::PeerKeyKind::signing, key_of_text(mark.ed25519_public_key)));
    ASSERT_TRUE(trust.commit());
  }
  EXPECT_NE(pinned_file().find("\nu-mark sealing:- signing:" + mark.ed25519_public_key), std::string::npos);
  const auto looked_up = lookup_pinned_sharing_key(session, k_mark_email);
  ASSERT_TRUE(looked_up && *looked_up);
  EXPECT_TRUE((*looked_up)->trusted.first_seen);  // pinned as an owner, never sealed to
  EXPECT_NE(pinned_file().find("\nu-mark sealing:" + mark.x25519_public_key +
                               " signing:" + mark.ed25519_public_key),
            std::string::npos);

  trust::TrustState trust(session);
  // The pin file has one entry per line, so an id with a newline in it would read back as a
  // further line starting with "u-mark". The id is refused although the key is the one already
  // pinned for u-mark.
  const auto forged =
      trust::check_account_key(trust, "u-other\nu-mark", "the owner of grant g1", trust::PeerKeyKind::signing,
                               key_of_text(mark.ed25519_public_key));
  ASSERT_FALSE(forged);
  EXPECT_EQ(
      forged.error().display(),
      "refused: the service names the owner of grant g1 by an account id that is not one (u-other\nu-mark); "
      "refusing its keys");
}

TEST_F(PersonLookup, WithoutAConfigurationFolderNobodyIsLookedUpToBeSealedTo) {
  // With no folder there is nowhere to keep a pin, so the lookup fails with a Config error instead
  // of handing out a key that could not be checked next time.
  session.state_dir.reset();
  const auto refused = lookup_pinned_sharing_key(session, k_mark_email);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Config);
  EXPECT_FALSE(std::filesystem::exists(config.path() / trust::k_peer_keys_file.name));
}

}  // namespace
}  // namespace korvella::core::sharing
