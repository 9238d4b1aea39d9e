/*
 * Checks that changing the role of an existing grant seals a new role statement to the member, and
 * that a refused change writes nothing. The fixture adds grants, the owner's key copies and a role
 * endpoint to the shared sharing fixture. A change has to find the grant, look the member up by
 * email and recover the resource's current key before it posts. The refusal test breaks these
 * conditions one at a time and finally checks that no write was made at all.
 */
#include "core/sharing/change_grant_role.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "grant_fixture.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

// Every grant names the same resource and member, so direction, kind and, for g4, the missing
// email are what tell the cases apart.
nlohmann::json grant_json(std::string_view id, std::string_view direction, std::string_view kind) {
  return {{"id", id},
          {"resourceId", "p1"},
          {"resourceKind", kind},
          {"status", "accepted"},
          {"direction", direction},
          {"memberType", "user"},
          {"memberUserId", "u-mark"},
          {"memberEmail", k_mark_email}};
}

struct ChangeRole : GrantTest {
  void SetUp() override {
    // The base has to run first: it sets up the session folder and the key lookups, and it
    // registers an empty grant list that the one below must replace.
    GrantTest::SetUp();
    auto no_email = grant_json("g4", "outgoing", "task");
    no_email.erase("memberEmail");
    service.on_json("GET", "/api/sharing/grants",
                    {{"grants",
                      {grant_json("g1", "outgoing", "project"), grant_json("g2", "incoming", "project"),
                       grant_json("g3", "outgoing", "calendar"), no_email}}});
    // The current key and the epoch list have to agree: epoch 2 is wrapped from 0xC2 here, and the
    // loop below gives 0xC0 + 2, the same key.
    service.on_json("GET", "/api/sharing/resource-keys/p1?kind=Project",
                    {{"keyEpoch", 2}, {"wrappedRkDek", owner_copy(key_of(0xC2), me.dek)}});
    auto epochs = nlohmann::json::array();
    for (const int epoch : {0, 1, 2})
      epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(0xC0 + epoch), me.dek)}});
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", {{"epochs", epochs}});
    service.on_json("POST", "/api/sharing/grants/g1/role", grant_json("g1", "outgoing", "project"));
  }
};

TEST_F(ChangeRole, TheRoleIsSignedAtTheCurrentEpochAndSealedToTheMemberWithoutAnyKey) {
  const auto outcome = change_grant_role(session, "g1", ShareRole::commenter);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = service.body_of("POST", "/api/sharing/grants/g1/role");
  EXPECT_EQ(body.size(), 4u);  // sealedRole, roleSignerPublicKeyId and the two flags: no key travels
  EXPECT_EQ(body.at("roleSignerPublicKeyId"), "pk-me");
  // A commenter may comment but not write, and the two flags state this in clear beside the sealed
  // role.
  EXPECT_EQ(body.at("canWrite"), false);
  EXPECT_EQ(body.at("canComment"), true);
  // Opening with Mark's identity proves that the statement was sealed to the member and not to the
  // owner. It repeats resource, member and epoch, which ties the role to this one grant.
  const auto role = nlohmann::json::parse(opened_by(mark, body.at("sealedRole")));
  EXPECT_EQ(role.at("resourceId"), "p1");
  EXPECT_EQ(role.at("memberId"), "u-mark");
  EXPECT_EQ(role.at("role"), "commenter");
  EXPECT_EQ(role.at("keyEpoch"), 2);
  const auto& result = outcome->value();
  EXPECT_EQ(result.at("roleChanged"), true);
  EXPECT_EQ(result.at("memberEmail"), k_mark_email);
  // The fingerprint is taken over the decoded key bytes, not over their base64 text.
  EXPECT_EQ(result.at("recipientKeyFingerprint"),
            crypto::key_fingerprint(*crypto::decode_base64(mark.x25519_public_key)));
}

TEST_F(ChangeRole, EachRefusalComesBeforeTheWrite) {
  // g2 is incoming, g3 is a calendar and g4 has no email, so each fails a different check on the
  // grant itself.
  const std::pair<std::string, std::string> cases[] = {
      {"g2", "refused: no outgoing grant g2 you own (you can only change the role of a grant YOU issued)"},
      {"g3", "refused: changing a calendar share's role is not supported from the CLI"},
      {"g4", "refused: this grant has no member email (a public link or an agent grant); change its role from the "
             "web"},
  };
  for (const auto& [id, text] : cases) {
    const auto outcome = change_grant_role(session, id, ShareRole::viewer);
    ASSERT_FALSE(outcome) << id;
    EXPECT_EQ(outcome.error().display(), text);
  }
  // The email now names another account: the role is not sealed to it.
  service.on_json("GET", std::string(k_mark_lookup), public_key_json(mark, "u-stranger", "pk-x"));
  const auto outcome = change_grant_role(session, "g1", ShareRole::viewer);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().display().find("belongs to user u-stranger, not to the grant's member u-mark"),
            std::string::npos);
  service.on("GET", "/api/sharing/resource-keys/p1?kind=Project", reply(404, "{}"));
  // Mark's proper lookup is put back so that the missing current key is the only thing left to
  // refuse. The epoch list still answers, yet it does not stand in for that key.
  service.on_json("GET", std::string(k_mark_lookup), public_key_json(mark, "u-mark", "pk-mark"));
  EXPECT_EQ(change_grant_role(session, "g1", ShareRole::viewer).error().display(),
            "refused: could not recover this resource's key (owner door); refusing to re-sign the role");
  // Covers all five refused calls above, since the service keeps its record for the whole test.
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace korvella::core::sharing
