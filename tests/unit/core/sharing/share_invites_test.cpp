/*
 * Runs the create, claim and seal steps of sharing a task by invitation against a fake HTTP
 * service, and checks both the exact bodies sent and the outcomes returned. The fixture makes `me`
 * the owner of t1 and `ivan` the claimer, and registers the replies a successful seal needs; a
 * test then registers the claimed list and replaces the replies it wants to differ. Sealing goes
 * through two calls in a fixed order: the claimed invite is first resolved to a target, and that
 * target is then sealed and posted. The refusal tests also count posts to the seal route, because
 * an error that came after the write would be too late.
 */
#include "core/sharing/share_invites.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/try.hpp"

#include "crypto/base64.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/sharing_identity.hpp"
#include "records/sealed_grant.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

constexpr std::string_view k_seal = "/api/sharing/invites/inv-1/seal";
// The `@` of the invited address has to arrive as `%40`; the lookup reply in SetUp is registered
// under this exact target.
constexpr std::string_view k_lookup = "/api/sharing/keys/lookup?email=ivan%40example.com";

// Takes just the public halves from the account, while both ids come from the caller, so the ids
// in a posted body can be traced back to the record that supplied them.
nlohmann::json published(const TestAccount& account, std::string user_id, std::string key_id) {
  return {{"userId", user_id},
          {"id", key_id},
          {"x25519PublicKey", account.x25519_public_key},
          {"ed25519PublicKey", account.ed25519_public_key},
          {"createdAt", "2026-01-05T00:00:00Z"}};
}

// Members are initialised in the order they are declared, so the accounts and the service must
// stay above the session that is built from them.
struct Invites : ::testing::Test {
  TempDir config;  // where a pending key advance would be noted
  TestAccount me = make_account(0x11);
  TestAccount ivan = make_account(0x33);
  SecretBytes task_key = key_of(0xC4);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  nlohmann::json claimed(std::string id, bool can_write, bool can_comment) const {
    return {{"inviteId", id},
            {"resourceId", "t1"},
            {"claimedByUserId", "u-ivan"},
            {"claimedByX25519PublicKey", ivan.x25519_public_key},
            {"claimedByPublicKeyId", "pk-ivan"},
            {"canWrite", can_write},
            {"canComment", can_comment},
            {"inviteeEmail", "ivan@example.com"}};
  }

  void SetUp() override {
    session.state_dir = config.path();
    service.on_json("GET", "/api/tasks/t1", task_json("t1", "p1"));
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // With no grants listed, this owner copy, wrapped under the owner's data key, is where the
    // task key comes from. Its epoch 4 must reappear both in the posted body and inside the opened
    // grant.
    service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                    {{"keyEpoch", 4}, {"wrappedRkDek", owner_copy(task_key, me.dek)}});
    service.on_json("GET", "/api/sharing/keys/mine", published(me, "u-me", "pk-me"));
    service.on_json("GET", std::string(k_lookup), published(ivan, "u-ivan", "pk-ivan"));
    service.on("POST", k_seal, reply(204));
  }

  // A refusal from either step comes back as the same kind of result: when the target cannot be
  // resolved, TRY_ASSIGN returns that error and seal_invite is not called.
  Result<OpOutcome> seal(std::string_view id) {
    TRY_ASSIGN(const InviteSealTarget target, invite_seal_target(session, id));
    return seal_invite(session, target);
  }
};

TEST_F(Invites, CreatingSendsTheTrimmedAddressAndTheRoleFlagsOnly) {
  service.on_json("POST", "/api/sharing/tasks/t1/invites", {{"rawToken", "r/t"}, {"inviteId", "inv-1"}});
  // Writing implies commenting: the editor row sets both flags, the commenter only the second, and
  // the viewer neither.
  const struct {
    view::ShareRole role;
    bool can_write;
    bool can_comment;
  } cases[] = {{view::ShareRole::viewer, false, false},
               {view::ShareRole::commenter, false, true},
               {view::ShareRole::editor, true, true}};
  for (const auto& c : cases) {
    // Two leading spaces and a trailing tab surround the address, so the body and the outcome
    // match below only if it is trimmed before it is used.
    auto outcome = create_invite(session, {.task_id = "t1",
                                           .invitee_email = "  ivan@example.com\t",
                                           .role = c.role,
                                           .origin = "https://app.example"});
    ASSERT_TRUE(outcome) << outcome.error().display();
    // The whole object is compared, so an additional field in the request, such as a role name,
    // would fail here as well as a wrong flag.
    EXPECT_EQ(service.body_of("POST", "/api/sharing/tasks/t1/invites"),
              (nlohmann::json{{"inviteeEmail", "ivan@example.com"},
                              {"canWrite", c.can_write},
                              {"canComment", c.can_comment}}));
    // The token `r/t` is placed in the link as the service gave it, with its slash unescaped.
    EXPECT_EQ(outcome->value().at("url"), "https://app.example/?invite=r/t");
    EXPECT_EQ(outcome->value().at("inviteeEmail"), "ivan@example.com");
    EXPECT_EQ(outcome->value().at("role"), view::share_role_name(c.role));
  }
  // No key is looked up or sealed to create one.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/keys/mine"), 0u);
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 0u);

  // A space and a newline trim down to an empty address. The post count below stays at the three
  // made by the role loop, so the refusal came before any request to create an invite.
  auto blank = create_invite(session, {.task_id = "t1", .invitee_email = " \n", .origin = "https://a.example"});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "configuration error: an invitee email is required");
  EXPECT_EQ(service.count_of("POST", "/api/sharing/tasks/t1/invites"), 3u);
}

TEST_F(Invites, SealingGivesTheClaimerTheTaskKeyAndARoleFromTheInvitationsFlags) {
  // The same id is listed twice with different flags: the first may only comment, the second may
  // also write. The role sealed below shows which entry was used.
  service.on_json("GET", "/api/sharing/invites/claimed",
                  {{"invites", {claimed("inv-1", false, true), claimed("inv-1", true, true)}}});
  auto outcome = seal("inv-1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  const nlohmann::json body = service.body_of("POST", k_seal);
  EXPECT_EQ(body.at("keyEpoch"), 4);
  EXPECT_EQ(body.at("memberPublicKeyId"), "pk-ivan");
  EXPECT_EQ(body.at("roleSignerPublicKeyId"), "pk-me");
  // From here the test acts as the claimer: his data key opens his identity blob, and the X25519
  // secret in it opens the sealed grant. The owner's Ed25519 public key is needed as well, to
  // verify who signed the role.
  const auto secrets = crypto::unwrap_identity_blob(ivan.wrapped_identity, ivan.dek);
  ASSERT_TRUE(secrets);
  const auto owner_key = crypto::decode_base64(me.ed25519_public_key);
  ASSERT_TRUE(owner_key);
  const auto grant = records::open_sealed_grant(body.at("sealedRk").get<std::string>(),
                                                body.at("sealedRole").get<std::string>(), secrets->x25519_secret,
                                                ByteView(*owner_key));
  ASSERT_TRUE(grant);
  // The claimer ends up with the very key the owner copy held, not one made for the invite.
  EXPECT_EQ(grant->rk, task_key);
  EXPECT_EQ(grant->role, "commenter");  // the first listing of the id
  EXPECT_EQ(grant->key_epoch, 4u);
  EXPECT_TRUE(grant->signature_verified);
  const auto ivan_key = crypto::decode_base64(ivan.x25519_public_key);
  // The fingerprint is taken over the decoded key bytes, not over their base64 text.
  EXPECT_EQ(outcome->value().at("recipientKeyFingerprint"), crypto::key_fingerprint(*ivan_key));
  EXPECT_EQ(outcome->value().at("role"), "commenter");
  EXPECT_EQ(outcome->value().at("memberUserId"), "u-ivan");
}

TEST_F(Invites, ASealIsRefusedBeforeAnyWriteWhenItWouldReachTheWrongKey) {
  TestAccount mallory = make_account(0x66);
  // The claim now names another account's key, while the lookup for ivan's address still answers
  // with his own. Both are well-formed keys, so comparing the two is what exposes the difference.
  nlohmann::json swapped = claimed("inv-1", false, false);
  swapped["claimedByX25519PublicKey"] = mallory.x25519_public_key;
  service.on_json("GET", "/api/sharing/invites/claimed", {{"invites", {swapped}}});
  auto outcome = seal("inv-1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), CliError::Kind::Refused);
  EXPECT_NE(outcome.error().display().find("is not the key published for the invited address ivan@example.com"),
            std::string::npos)
      << outcome.error().display();

  // Letter case counts in the id; a key that is not base64 never gets as far as sealing.
  swapped["claimedByX25519PublicKey"] = "not base64!";
  service.on_json("GET", "/api/sharing/invites/claimed", {{"invites", {swapped}}});
  EXPECT_EQ(seal("INV-1").error().display(),
            "refused: no claimed-but-unsealed invite INV-1 (run `share invite list`; the invitee must sign up + "
            "claim it first)");
  // `rfind` with position 0 can match only at the start, so this checks the prefix and leaves open
  // the decoder's own reason after the colon.
  EXPECT_EQ(seal("inv-1").error().display().rfind("refused: claimer X25519 public key is not valid base64: ", 0),
            0u);
  // Covers all three attempts above: the swapped key, the id in capitals and the undecodable key.
  EXPECT_EQ(service.count_of("POST", k_seal), 0u);
}

TEST_F(Invites, WithoutAKeyForTheTaskNothingIsSealed) {
  service.on_json("GET", "/api/sharing/invites/claimed", {{"invites", {claimed("inv-1", true, false)}}});
  // Replaces the owner copy from SetUp. As the grants list is empty too, no source for the task
  // key remains, although the claim itself is in order.
  service.on("GET", "/api/sharing/resource-keys/t1?kind=Task", reply(404, "{}"));
  EXPECT_EQ(seal("inv-1").error().display(),
            "refused: could not recover this resource's key (owner door); refusing to seal the invite");
  EXPECT_EQ(service.count_of("POST", k_seal), 0u);
}

TEST_F(Invites, AClaimOfAnUnknownTokenIsAnAnswerNotAnError) {
  // The slash in token `a/b` must be sent as `%2F`; left as it is, it would split the token into
  // two path segments and miss this route.
  service.on_json("POST", "/api/sharing/invites/a%2Fb/claim", {{"resourceId", "t1"}});
  auto outcome = claim_invite(session, "a/b");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value(), (nlohmann::json{{"claimed", true}, {"resourceId", "t1"}}));
  // No reply is registered for this token. The outcome is still a success value, so a caller has
  // to read `claimed` rather than rely on the absence of an error.
  outcome = claim_invite(session, "gone");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value(), (nlohmann::json{{"claimed", false},
                                              {"note", "no claimable invite for that token (unknown or expired)"}}));
}

}  // namespace
}  // namespace korvella::core::sharing
