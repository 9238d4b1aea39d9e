/*
 * Recovers resource keys from sealed material in the ways a holder may have it: the owner's own
 * wrapped copy, a signed grant, a sealed epoch key, an organization key, or a wrap under a parent
 * resource's key. The tests seal fixed fill-byte keys with the fixtures, open them, and then
 * change one input such as the secret, the resource id or the epoch, so that a failure points at
 * the binding that was lost. Two tests cover selection instead: which grant counts as current, and
 * which child wrap is the latest. The tests share no state.
 */
#include "core/sharing/key_doors.hpp"

#include <gtest/gtest.h>

#include <map>

#include "crypto/base64.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/sealed_box.hpp"
#include "crypto/sharing_identity.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

// The values are filled in by position, so their order has to follow the fields of SealedGrant.
// at() throws when a name is absent, so incomplete fixture JSON fails the test instead of giving a
// half-empty grant.
records::SealedGrant grant_of(const nlohmann::json& j) {
  return {j.at("sealedRk"), j.at("sealedRole"), j.at("keyEpoch"), j.at("ownerEd25519PublicKey")};
}

TEST(OwnerDoor, OpensOnlyAFullWrapUnderTheDataKey) {
  const auto dek = key_of(0x42);
  const auto wrapped = owner_copy(key_of(0xA1), dek);
  EXPECT_EQ(open_owner_key(wrapped, dek), key_of(0xA1));
  EXPECT_FALSE(open_owner_key(wrapped, key_of(0x43)));
  // The 24 bytes are valid base64 but leave nothing after the nonce, so this covers the length
  // check, while the next line covers text that does not decode at all.
  EXPECT_FALSE(open_owner_key(crypto::encode_base64(Bytes(24, 1)), dek));  // a nonce alone
  EXPECT_FALSE(open_owner_key("not base64!", dek));
}

TEST(MemberDoor, TheGrantGivesTheEpochTheOwnerSigned) {
  const TestAccount owner = make_account(1);
  const TestAccount member = make_account(2);
  const auto member_secret = crypto::unwrap_identity_blob(member.wrapped_identity, member.dek)->x25519_secret;
  const std::optional<std::string> no_member;
  // Resource "r1" and the absent member id are fixed here, so the cases below differ only in the
  // material and the secret they pass in.
  const auto open = [&](const nlohmann::json& material, const auto& secret) {
    return open_grant_key(grant_of(material), secret, "r1", no_member);
  };

  // The last two numbers are the epoch in the signed role and the epoch the material is filed at.
  // They agree here; a later test sets them apart to show which one counts.
  const auto opened = open(sealed_grant_json(key_of(0xB), "r1", member, owner, 4, 4), member_secret);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->key.epoch, 4);
  EXPECT_EQ(opened->key.key, key_of(0xB));
  EXPECT_TRUE(opened->signature_verified);
  EXPECT_EQ(crypto::encode_base64(opened->owner_signing_key), owner.ed25519_public_key);

  // Signed by somebody else than the owner key the material names: it opens,
  // and says that the signature did not hold.
  auto forged = sealed_grant_json(key_of(0xB), "r1", member, make_account(3), 4, 4);
  forged["ownerEd25519PublicKey"] = owner.ed25519_public_key;
  const auto unverified = open(forged, member_secret);
  ASSERT_TRUE(unverified);
  EXPECT_FALSE(unverified->signature_verified);

  // A named owner key that cannot be decoded gives no result at all. That differs from the forged
  // case above, where the key is well formed and the grant opens with signature_verified false.
  auto bad_owner = sealed_grant_json(key_of(0xB), "r1", member, owner, 4, 4);
  bad_owner["ownerEd25519PublicKey"] = "%%%";
  EXPECT_FALSE(open(bad_owner, member_secret));
  // An epoch the ring cannot hold is not filed somewhere else.
  EXPECT_FALSE(open(sealed_grant_json(key_of(0xB), "r1", member, owner, 300, 300), member_secret));
  // The owner signed this grant, but it is sealed to the member's key, so even the owner's own
  // secret does not open it.
  const auto stranger = crypto::unwrap_identity_blob(owner.wrapped_identity, owner.dek)->x25519_secret;
  EXPECT_FALSE(open(sealed_grant_json(key_of(0xB), "r1", member, owner, 4, 4), stranger));
}

TEST(MemberDoor, ARoleSignedForAnotherResourceOrMemberOpensNothingAndTheRoleNamesTheEpoch) {
  const TestAccount owner = make_account(1);
  const TestAccount member = make_account(2);
  const auto secret = crypto::unwrap_identity_blob(member.wrapped_identity, member.dek)->x25519_secret;
  const auto material = grant_of(sealed_grant_json(key_of(0xB), "r1", member, owner, 4, 4));
  // A given member id has to match the one in the role, which the fixture writes as "member". With
  // nullopt the member is not compared, as the successful open at the end of this test shows.
  EXPECT_TRUE(open_grant_key(material, secret, "r1", std::optional<std::string>("member")));
  // The material is the same as in the line above, so only the resource id in the signed role can
  // cause the refusal.
  EXPECT_FALSE(open_grant_key(material, secret, "r2", std::nullopt));
  EXPECT_FALSE(open_grant_key(material, secret, "r1", std::optional<std::string>("someone-else")));
  // The material is filed at epoch 2 while the role says 4: the owner signed 4 (a role change signs a later
  // epoch than the grant was made at), and the service writes the material's epoch.
  const auto filed_elsewhere = open_grant_key(
      grant_of(sealed_grant_json(key_of(0xB), "r1", member, owner, 4, 2)), secret, "r1", std::nullopt);
  ASSERT_TRUE(filed_elsewhere);
  EXPECT_EQ(filed_elsewhere->key.epoch, 4);
}

TEST(MemberDoor, EpochKeysOpenOnlyForTheirMember) {
  const TestAccount owner = make_account(1);
  const TestAccount member = make_account(2);
  const auto member_secret = crypto::unwrap_identity_blob(member.wrapped_identity, member.dek)->x25519_secret;
  // Both lines use the same key and the same secret; only the public key sealed to differs, so the
  // second result shows that the seal is bound to its recipient.
  EXPECT_EQ(open_member_key(sealed_to(key_of(0xC), member.x25519_public_key), member_secret), key_of(0xC));
  EXPECT_FALSE(open_member_key(sealed_to(key_of(0xC), owner.x25519_public_key), member_secret));
}

TEST(OrganizationDoor, TheFirstHeldKeyThatOpensTo32BytesWins) {
  auto first = crypto::generate_org_keypair();
  auto second = crypto::generate_org_keypair();
  ASSERT_TRUE(first && second);
  const std::vector<SecretBytes> held{first->private_key, second->private_key};
  // Sealed to the second pair on purpose: the first held key fails to open it, and the search has
  // to go on to the next one instead of giving up.
  const auto to_second = *crypto::seal_rk_to_org(key_of(0xD), second->public_key);
  EXPECT_EQ(open_org_resource_key(to_second, held), key_of(0xD));
  // This box does open under the second held key, but it yields 16 bytes. Opening is not enough; a
  // result that is not 32 bytes long is not taken as a resource key.
  const auto short_key = *crypto::seal_box_base64(SecretBytes(16, 1), second->public_key);
  EXPECT_FALSE(open_org_resource_key(short_key, held));
}

TEST(MemberDoor, TheCurrentGrantIsTheFirstAcceptedIncomingOneOfTheKind) {
  const auto grant = [](std::string id, std::string resource, std::string kind, std::string status,
                        std::string direction) {
    records::ShareGrant g;
    g.id = std::move(id);
    g.resource_id = std::move(resource);
    g.resource_kind = std::move(kind);
    g.status = std::move(status);
    g.direction = std::move(direction);
    return g;
  };
  // The order matters, because the first match wins. For project "r1", g1 fails on status, g2 on
  // direction and g3 on kind, so g4 is returned before the equally valid g5.
  const std::vector<records::ShareGrant> grants{
      grant("g1", "r1", "project", "Accepted", "incoming"),  // status compared exactly
      grant("g2", "r1", "project", "accepted", "outgoing"),
      grant("g3", "r1", "task", "accepted", "incoming"),
      grant("g4", "r1", "PROJECT", "accepted", "incoming"),  // kind ignores ASCII case
      grant("g5", "r1", "project", "accepted", "incoming"),
      grant("g6", "r2", "project", "accepted", "incoming"),
  };
  // Task "r2" has no match although g6 is on "r2", since g6 is a project grant; resource and kind
  // must match together. "r3" appears in no grant.
  const struct {
    records::ResourceKind kind;
    std::string_view resource;
    std::optional<std::string> expected;
  } cases[] = {
      {records::ResourceKind::Project, "r1", "g4"},
      {records::ResourceKind::Task, "r1", "g3"},
      {records::ResourceKind::Task, "r2", std::nullopt},
      {records::ResourceKind::Project, "r3", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* found = current_grant(grants, c.resource, c.kind);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.expected) << c.resource;
  }
  // Only the kind is folded to lower case. The resource id keeps its case, so "R1" and "r1" stay
  // different names.
  EXPECT_EQ(name_with_folded_key("R1", "PrOjEcT"), std::make_pair(std::string("R1"), std::string("project")));
}

// An absent child_epoch stands for a wrap that records no epoch of its own; such a wrap counts at
// its parent epoch.
records::ResourceKeyWrap wrap(std::string child, std::string text, std::int32_t parent_epoch,
                              std::optional<std::int32_t> child_epoch) {
  return {std::move(child), std::move(text), parent_epoch, child_epoch};
}

TEST(ParentDoor, TheLatestWrapIsChosenAndConflictsAreNotGuessed) {
  // Every case asks for child "c" under parent epoch 2. In the first, w0 has no child epoch and
  // counts as 2, so the wraps at 4 win, and as those two are identical the earlier one, index 1,
  // is returned. In the fifth, index 0 has the wrong parent epoch, index 1 the wrong child and
  // index 2 an epoch that does not fit a byte, which leaves index 3 at epoch 1.
  const struct {
    std::string name;
    std::vector<records::ResourceKeyWrap> wraps;
    std::optional<std::size_t> chosen;  // index into wraps
    std::uint8_t epoch = 0;
  } cases[] = {
      {"highest child epoch, first of equals",
       {wrap("c", "w0", 2, std::nullopt), wrap("c", "w1", 2, 4), wrap("c", "w1", 2, 4)},
       1,
       4},
      {"two different wraps at the chosen epoch",
       {wrap("c", "w0", 2, std::nullopt), wrap("c", "w1", 2, 4), wrap("c", "w2", 2, 4)},
       std::nullopt},
      {"an older conflict does not matter",
       {wrap("c", "a", 2, 3), wrap("c", "b", 2, 3), wrap("c", "w", 2, 5)},
       2,
       5},
      {"implicit epoch equals the explicit one but is written differently",
       {wrap("c", "w", 2, std::nullopt), wrap("c", "w", 2, 2)},
       std::nullopt},
      {"other parent epoch or child, or an epoch past 255",
       {wrap("c", "w", 1, 9), wrap("d", "w", 2, 9), wrap("c", "w", 2, 300), wrap("c", "x", 2, 1)},
       3,
       1},
      {"nothing fits", {wrap("c", "w", 3, 3)}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = latest_child_key_wrap(c.wraps, "c", 2);
    if (!c.chosen) {
      EXPECT_FALSE(chosen) << c.name;
      continue;
    }
    ASSERT_TRUE(chosen) << c.name;
    // Addresses are compared, not contents, because equal duplicates could not be told apart
    // otherwise. The result points into the list it was given, so that list must outlive it.
    EXPECT_EQ(chosen->wrap, &c.wraps[*c.chosen]) << c.name;
    EXPECT_EQ(chosen->child_epoch, c.epoch) << c.name;
  }
}

TEST(ParentDoor, WrapsOpenUnderTheirOwnBindingAndBadEpochsAreSkipped) {
  const auto parent = key_of(0x50);
  ResourceKeyring parent_ring;
  insert_key(parent_ring, 1, parent);
  // The parent ring holds only epoch 1, so a wrap has to name that epoch to find its key. The
  // first three open and are filed: 0x10 at epoch 1, then 0x20 at epoch 2, which 0x21 overwrites
  // because it comes later. The checks at the end use wraps[1] by index, so keep the order when
  // adding entries.
  const std::vector<records::ResourceKeyWrap> wraps{
      wrap("c", child_wrap_v1(key_of(0x10), parent, "c", "p", 1), 1, std::nullopt),  // files at 1
      wrap("c", child_wrap(key_of(0x20), parent, "c", "p", 1, 2), 1, 2),
      wrap("c", child_wrap(key_of(0x21), parent, "c", "p", 1, 2), 1, 2),    // replaces the one before
      wrap("c", child_wrap(key_of(0x30), parent, "c", "p", 1, 0), 300, 0),  // parent epoch past 255
      // A child epoch past 255 opens, but is never filed as epoch 0.
      wrap("c", child_wrap(key_of(0x31), parent, "c", "p", 1, 300), 1, 300),
      wrap("c", "garbage", 1, 5),                                         // does not open
      wrap("c", child_wrap(key_of(0x40), parent, "c", "p", 1, 6), 1, 7),  // bound to another epoch
  };
  ResourceKeyring expected;
  insert_key(expected, 1, key_of(0x10));
  insert_key(expected, 2, key_of(0x21));
  const ChildKeys opened = open_child_wraps(wraps, parent_ring, "c", "p");
  EXPECT_EQ(opened.ring, expected);
  // The older wrap filed its child key at the parent's epoch, which is no epoch of the child's own.
  EXPECT_EQ(opened.legacy_epochs, std::vector<std::uint8_t>{1});
  // Each child epoch names the parent epoch whose key opened it.
  EXPECT_EQ(opened.parent_epochs, (std::map<std::uint8_t, std::uint8_t>{{1, 1}, {2, 1}}));

  const auto unwrapped = unwrap_child_key(wraps[1], parent, "c", "p", 1);
  ASSERT_TRUE(unwrapped);
  EXPECT_EQ(*unwrapped, key_of(0x20));
  // The wrap and the key are unchanged and only the parent id is "q". The ids are part of what the
  // wrap is bound to, so this fails, and it does so with a Crypto error.
  const auto wrong = unwrap_child_key(wraps[1], parent, "c", "q", 1);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), CliError::Kind::Crypto);
}

}  // namespace
}  // namespace korvella::core::sharing
