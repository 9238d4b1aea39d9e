/*
 * Drives the checks that pin another person's key on first sight and hold later keys to that pin:
 * check_person for someone to seal to, check_grant_owner for the signer of a grant. The helpers
 * seal_to and use each open a new TrustState, run one check and commit only if it passed, so calls
 * within a test behave like separate commands that share the pins file. Most refusals are compared
 * as whole messages, including the pin lines a user would have to remove, because a forgotten line
 * would refuse the next command again.
 */
#include "core/trust/person_trust.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "core/trust/trust_files.hpp"
#include "crypto/base64.hpp"
#include "crypto/grant.hpp"
#include "crypto/key_fingerprint.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/trust_file_lines.hpp"

namespace korvella::core::trust {
namespace {

using namespace testing;

constexpr std::string_view k_mark = "mark@korvella.example";

// Builds the record the service answers for an account. The user id is given apart from the keys,
// so a test can put one account's keys under another id.
records::PublicKey published(const TestAccount& account, std::string user_id) {
  return {std::move(user_id),
          "pk-" + account.x25519_public_key.substr(0, 4),
          account.x25519_public_key,
          account.ed25519_public_key,
          std::nullopt,
          std::nullopt,
          "2026-01-05T00:00:00Z"};
}

// Dereferences the decoded value without a check, so pass only text known to be base64, such as
// the keys of a TestAccount.
Bytes key_bytes(const std::string& base64) { return *crypto::decode_base64(base64); }

struct PersonTrust : ::testing::Test {
  TempDir config;
  FakeService service;
  session::Session session = session_for(service, key_of(0x11));
  // The two accounts must hold different keys, since other's keys stand in for a replacement of
  // mark's.
  TestAccount mark = make_account(0x44);
  TestAccount other = make_account(0x66);

  void SetUp() override { session.state_dir = config.path(); }

  std::string pins_path() const { return (config.path() / k_peer_keys_file.name).string(); }

  // One sealing command in small. If the check refuses, TRY_ASSIGN returns before the commit, so a
  // refused key never reaches the pins file.
  Result<TrustedPerson> seal_to(std::string_view email, const records::PublicKey& key) {
    TrustState state(session);
    TRY_ASSIGN(auto person, check_person(state, email, key, "member X25519 public key"));
    TRY(state.commit());
    return person;
  }
};

TEST_F(PersonTrust, APersonIsPinnedByAddressAndAccountOnFirstSightAndAnotherAccountOrKeyIsRefused) {
  // Spaces around the address and its capital letter must not matter: the later calls use the
  // trimmed lower-case form and have to meet the same pin.
  const auto first = seal_to(" Mark@Korvella.example ", published(mark, "u-mark"));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(first->first_seen);
  EXPECT_EQ(first->fingerprint, crypto::key_fingerprint(key_bytes(mark.x25519_public_key)));
  // A new TrustState is opened here, so first_seen being false shows that the pin was read back
  // from the file.
  const auto again = seal_to(k_mark, published(mark, "u-mark"));
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->first_seen);

  const auto fp = [](const std::string& key) { return crypto::key_fingerprint(key_bytes(key)); };
  // A new account id with the service's own key: the address stays pinned to u-mark.
  auto moved = seal_to(k_mark, published(other, "u-fresh"));
  ASSERT_FALSE(moved);
  // u-fresh has no pin of its own, so the address's pin is what refuses, and its line is the one
  // to remove.
  EXPECT_EQ(
      moved.error().display(),
      fmt::format(
          "refused: the service answers account u-fresh for mark@korvella.example, which this device "
          "pinned to account u-mark: pinned sealing key {}, given {}; refusing to seal to it. {}",
          fp(mark.x25519_public_key), fp(other.x25519_public_key),
          pin_way_back(std::array{file_line(pins_path(), "email:mark@korvella.example ")},
                       fmt::format("ask mark@korvella.example for the fingerprint of the sealing key of "
                                   "their new account that their own results show, and compare it "
                                   "with {}",
                                   fp(other.x25519_public_key)))));
  // The same account with another key: its account line speaks, in the words earlier builds used.
  auto swapped = published(mark, "u-mark");
  // Only the sealing key is swapped; id, address and signing key stay mark's, so the refusal is
  // about the sealing key alone.
  swapped.x25519_public_key = other.x25519_public_key;
  const auto refused = seal_to(k_mark, swapped);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().display(),
      fmt::format(
          "refused: the sealing key the service gives for mark@korvella.example (account u-mark) is not the "
          "one this device pinned for that account: pinned {}, given {}; refusing to use it. {}",
          fp(mark.x25519_public_key), fp(other.x25519_public_key),
          // Both lines hold the old key, and each would refuse the next command.
          pin_way_back(std::array{file_line(pins_path(), "u-mark "),
                                  file_line(pins_path(), "email:mark@korvella.example ")},
                       fmt::format("ask mark@korvella.example for the fingerprint of their sealing key that "
                                   "their own results show, and compare it with {}",
                                   fp(other.x25519_public_key)))));
}

TEST_F(PersonTrust, AKeyThatIsNoWholeKeyIsRefusedBeforeAnythingIsPinned) {
  // Each text fails at a different step. "AAAA" is valid base64, but four characters carry 24
  // bits, which is 3 bytes. Thirty-two zero bytes have the right length and fail for being zero.
  // In "not base64!" the space, byte 0x20, stands at offset 3, after "not".
  const std::pair<std::string, std::string> cases[] = {
      {"AAAA",
       "refused: the member X25519 public key the service gives for mark@korvella.example holds 3 bytes, not "
       "32; refusing to pin it or seal to it"},
      {crypto::encode_base64(Bytes(32, 0)),
       "refused: the member X25519 public key the service gives for mark@korvella.example is all zero; "
       "refusing to pin it or seal to it"},
      {"not base64!", "refused: member X25519 public key is not valid base64: invalid byte 0x20, offset 3"},
  };
  for (const auto& [text, error] : cases) {
    auto key = published(mark, "u-mark");
    key.x25519_public_key = text;
    const auto refused = seal_to(k_mark, key);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().display(), error);
  }
  // The refusals returned before the commit, so the pins file was never made.
  EXPECT_FALSE(std::filesystem::exists(pins_path()));
  // The real key is then taken: nothing malformed stands in its place.
  EXPECT_TRUE(seal_to(k_mark, published(mark, "u-mark")));
}

TEST_F(PersonTrust, WithoutAConfigurationFolderNobodyIsSealedTo) {
  session.state_dir.reset();
  const auto refused = seal_to(k_mark, published(mark, "u-mark"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CliError::Kind::Config);
  // rfind with position 0 can match only at the start, so a result of 0 means the message begins
  // with this text.
  EXPECT_EQ(refused.error().message().rfind(
                "no configuration folder to keep the keys of the people it seals to in: korvella keeps the "
                "keys it pins",
                0),
            0u);
}

// Grants of project p1 that Ada owns, as Mark's device sees them.
struct GrantOwner : PersonTrust {
  TestAccount ada = make_account(0x21);
  TestAccount ada_new = make_account(0x22);  // the identity Ada published later
  TestAccount service_key = make_account(0x77);

  // Pass std::nullopt for a grant that names no owner. The resource id must stay the "p1" that
  // signed_by signs, or the signature would be for another resource.
  records::ShareGrant grant(std::optional<std::string> owner = "u-ada") const {
    records::ShareGrant g;
    g.id = "g1";
    g.resource_id = "p1";
    g.resource_kind = "project";
    g.direction = "incoming";
    g.status = "accepted";
    g.can_write = true;
    g.can_comment = true;
    g.owner_user_id = std::move(owner);
    return g;
  }

  // Signs the resource, recipient, role and the final 0 with the signer's Ed25519 secret, and
  // returns the same four values beside the signature so that the check can verify it against
  // them.
  static SignedRole signed_by(const TestAccount& signer) {
    const auto sig = crypto::sign_grant(signer.ed25519_secret, "p1", "u-mark", "editor", 0);
    EXPECT_TRUE(sig.has_value());
    return {"p1", "u-mark", "editor", 0, crypto::encode_base64(*sig)};
  }

  // signer is whose secret made the signature; served is whose public key the service hands out
  // now. Giving two different accounts shows whether the pin or the served key decided. The pin is
  // kept only when the check passes, since TRY returns before the commit otherwise.
  Result<void> use(const records::ShareGrant& g, const TestAccount& signer, const TestAccount& served) {
    TrustState state(session);
    TRY(check_grant_owner(state, g, signed_by(signer), key_bytes(served.ed25519_public_key)));
    return state.commit();
  }
};

TEST_F(GrantOwner,
       TheFirstGrantThatVerifiesPinsTheOwnerKeyForTheResourceAndItsOwnerAndLaterGrantsAreHeldToIt) {
  // Signer and served key agree, so the grant verifies and leaves two pins of ada's signing key:
  // one for account u-ada and one for project p1. The rest of the test is held to these.
  ASSERT_TRUE(use(grant(), ada, ada));
  // Ada publishes a new identity: her old grant verifies under the pin, whatever the service serves.
  EXPECT_TRUE(use(grant(), ada, ada_new));
  // Takes the signing key's fingerprint, unlike the lambda of the same name in the person test,
  // which is used on sealing keys.
  const auto fp = [](const TestAccount& a) {
    return crypto::key_fingerprint(key_bytes(a.ed25519_public_key));
  };
  // Re-signed by the service under Ada's id: the owner account's pin speaks first.
  auto refused = use(grant(), service_key, service_key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().display(),
      fmt::format(
          "refused: the signing key the service gives for the owner of grant g1 (account u-ada) is not the "
          "one this device pinned for that account: pinned {}, given {}; refusing to use it. {}",
          fp(ada), fp(service_key),
          // The resource's pin holds the same key and would refuse next.
          pin_way_back(
              std::array{file_line(pins_path(), "u-ada "), file_line(pins_path(), "resource:project:p1 ")},
              fmt::format("ask the owner of grant g1 for the fingerprint of their signing key that their "
                          "own results show, and compare it with {}",
                          fp(service_key)))));
  // Re-signed under a fresh owner id, or none: the resource's pin holds.
  for (const auto& owner : {std::optional<std::string>("u-fresh"), std::optional<std::string>()}) {
    // Neither owner value leads to a pinned account, so the check falls to the resource's pin, and
    // its line is the only one named for removal.
    refused = use(grant(owner), service_key, service_key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().display(),
        fmt::format(
            "refused: grant g1 of project p1 is signed by an owner key other than the one this device "
            "pinned for that project: pinned {}, given {}; refusing it. {}",
            fp(ada), fp(service_key),
            pin_way_back(std::array{file_line(pins_path(), "resource:project:p1 ")},
                         fmt::format("ask the owner for the fingerprint of their signing key that their "
                                     "own results show, and compare it with {}",
                                     fp(service_key)))));
  }
  // A signature that holds under no key at all.
  refused = use(grant(), service_key, ada);
  ASSERT_FALSE(refused);
  // The served key is ada's and matches the pins, so there is no changed key to report. The
  // signature itself fails, and the message therefore offers no pin line to remove.
  EXPECT_EQ(refused.error().display(),
            "refused: refusing the key of grant g1 (project p1): the owner's signature on it does not "
            "verify, so the key in it may not be the owner's; nothing is sealed under it, and what only it "
            "opens stays unreadable");
}

TEST_F(GrantOwner, OnAMachineWithoutPinsAGrantThatFailsUnderTheServedKeyNamesTheRemedy) {
  // With no pin to fall back on, ada's old signature can be checked only against the served key,
  // which is her new one, and fails. The remedy repeats the grant's id and the role from
  // signed_by.
  const auto refused = use(grant(), ada, ada_new);
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error().display(),
      "refused: refusing the key of grant g1 (project p1): the owner's signature on it does not verify, so "
      "the key in it may not be the owner's; nothing is sealed under it, and what only it opens stays "
      "unreadable. If the owner published a new key since, ask the owner to run `korvella share role g1 "
      "editor`, which signs it again with their current key");
  // Once Ada signs it again with her current key, it verifies and is pinned.
  EXPECT_TRUE(use(grant(), ada_new, ada_new));
  // The pin now holds the new key, so the old signature is refused even when the service serves
  // the old key beside it.
  EXPECT_FALSE(use(grant(), ada, ada));
}

TEST_F(GrantOwner, AGrantThatNamesNoOwnerIsVerifiedAndPinnedByItsResource) {
  ASSERT_TRUE(use(grant(std::nullopt), ada, ada));
  std::ifstream in(pins_path());
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // The line breaks in the searched text make it match a whole line: the entry starts a line, and
  // nothing follows the signing key.
  EXPECT_NE(text.find("\nresource:project:p1 signing:" + ada.ed25519_public_key + "\n"), std::string::npos)
      << text;
  // The grant now names u-ada, which has no pin yet, and the service serves her new key. It passes
  // because the resource's pin still verifies the old signature.
  EXPECT_TRUE(use(grant("u-ada"), ada, ada_new));
}

}  // namespace
}  // namespace korvella::core::trust
