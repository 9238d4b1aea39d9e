/*
 * Checks how a task subtree is sealed again under a new key for a move, without any service. The
 * fixture holds the key plan, the optional destination key, the direct members and the subtree; a
 * test changes some of these, and run() passes them to reencrypt_task_rows. The tests then open
 * the sealed rows, comments, attachments and wraps with the keys a reader would hold, so they
 * check what can be read and not only what was written.
 */
#include "core/tasks/move_subtree.hpp"

#include <gtest/gtest.h>

#include "crypto/base64.hpp"
#include "crypto/grant.hpp"
#include "crypto/sealed_blob.hpp"
#include "crypto/sharing_identity.hpp"
#include "crypto/wrapped_key.hpp"
#include "records/content_sealing.hpp"
#include "records/sealed_grant.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;
using Kind = MoveKeyPlan::Kind;

// Seals a row's title the way the service would store it. Without an epoch it uses the form that
// carries none; with one it uses version 3, which records the epoch. The binding "task:" plus the
// id is part of the seal, so the row opens only under the same id.
std::string row_under(std::string_view id, ByteView key, std::optional<std::uint8_t> epoch) {
  const records::TaskContent content{SecretString("Row " + std::string(id)), std::nullopt};
  const std::string binding = "task:" + std::string(id);
  return epoch ? *records::seal_content_v3(content, key, binding, *epoch)
               : *records::seal_content(content, key, binding);
}

// State shared by the tests below. The members are plain values that a test may change between two
// calls of run(), and they keep those changes, so a later run in the same test starts from what
// the earlier one left.
struct Reencrypt : ::testing::Test {
  SecretBytes dek = key_of(0xD0);
  MoveKeyPlan plan;
  std::optional<DestinationKey> destination;
  std::vector<DirectMemberTarget> members;
  std::optional<endpoints::SharingSigner> signer;
  MoveSubtree subtree;
  std::optional<MovedKey> sealed_under;  // what the last run sealed the subtree under

  void SetUp() override {
    // The default case is a task that was never shared: its row is sealed under the data key and
    // the move gives it a key of its own.
    plan.kind = Kind::fresh_key;
    plan.new_key = key_of(0x4E);
    // The last number is the content version the move expects to find. t2 has no sealed content at
    // all, which a row may lack, and it must still come out sealed.
    subtree.rows = {{"t1", row_under("t1", dek, std::nullopt), 3}, {"t2", std::nullopt, 1}};
    // The comment is given already opened, next to its stored blob, which the request repeats as
    // the expected old content.
    subtree.comments = {{"c1", records::CommentContent{SecretString("hello")}, "old-comment-blob"}};
    subtree.attachments = {{"a1", records::AttachmentContent{SecretString("notes.txt"), std::nullopt},
                            std::string("text/plain"), SecretBytes{'h', 'i'}}};
  }

  // The input holds pointers into the fixture, so they stay valid for the call. An empty
  // destination or signer becomes a null pointer. A refused run returns before sealed_under is
  // set, which then still holds the value of the last run that succeeded.
  Result<endpoints::MoveTaskWithCryptoRequest> run() {
    const ReencryptInput input{"op-1",
                               "t1",
                               "src",
                               "dst",
                               std::string("sec"),
                               std::nullopt,
                               &plan,
                               destination ? &*destination : nullptr,
                               &members,
                               signer ? &*signer : nullptr,
                               &subtree,
                               dek};
    auto resealed = reencrypt_task_rows(input);
    if (!resealed) return std::unexpected(std::move(resealed).error());
    sealed_under = std::move(resealed->sealed_under);
    return std::move(resealed->body);
  }

  static nlohmann::json rows_json(const endpoints::MoveTaskWithCryptoRequest& body) {
    nlohmann::json rows = nlohmann::json::array();
    for (const auto& r : body.task_rows)
      rows.push_back({{"id", r.id},
                      {"content", r.encrypted_content},
                      {"resourceId", r.resource_id},
                      {"version", r.expected_content_version}});
    return rows;
  }
};

TEST_F(Reencrypt, ANeverSharedTaskGetsItsOwnKeyAtEpochZeroWrappedUnderTheDestination) {
  // The destination is a shared personal project whose key is at epoch 6; the last field says
  // whether it is an organization project.
  destination = DestinationKey{key_of(0xDE), 6, false};
  const auto body = run();
  ASSERT_TRUE(body) << body.error().display();
  ASSERT_EQ(body->resource_keys.size(), 1u);
  EXPECT_EQ(body->resource_keys[0].resource_id, "t1");
  EXPECT_EQ(body->resource_keys[0].key_epoch, 0);
  // The owner's copy of the new key is wrapped under the data key, so opening it with dek must
  // give back exactly the plan's key.
  const auto owner = crypto::open_split_wrapped_key(
      *crypto::split_wrapped_key(*crypto::decode_base64(body->resource_keys[0].wrapped_rk_dek)), dek);
  EXPECT_EQ(owner, key_of(0x4E));
  ASSERT_EQ(body->upsert_wraps.size(), 1u);
  const auto& wrap = body->upsert_wraps[0];
  // The wrap puts the task's key, at epoch 0, under the project's key, at epoch 6. Anyone who
  // holds the project key can reach the task key through it.
  EXPECT_EQ(
      std::tie(wrap.parent_resource_id, wrap.child_resource_id, wrap.parent_key_epoch, wrap.child_key_epoch),
      std::make_tuple(std::string("dst"), std::string("t1"), 6, 0));
  EXPECT_EQ(crypto::unwrap_key(wrap.wrapped_child_key, key_of(0xDE), "t1", "dst", 6, 0), key_of(0x4E));
  EXPECT_TRUE(body->delete_wraps.empty());

  const auto rows = rows_json(*body);
  EXPECT_EQ(opened(rows[0]["content"], key_of(0x4E), "task:t1"), R"({"title":"Row t1","details":null})");
  // t2 came in without content and goes out as an empty title, sealed like the rest of the rows.
  EXPECT_EQ(opened(rows[1]["content"], key_of(0x4E), "task:t2"), R"({"title":"","details":null})");
  for (const auto& row : rows) {
    // The subtask is filed under t1 as well: the whole subtree shares the key of the task being
    // moved.
    EXPECT_EQ(row["resourceId"], "t1");
    EXPECT_EQ(scheme_and_epoch(row["content"]), std::make_pair(3, 0));
  }
  EXPECT_EQ(rows[0]["version"], 3);
  EXPECT_EQ(body->project_id, "dst");
  EXPECT_EQ(body->project_section_id, "sec");
  EXPECT_EQ(body->operation_id, "op-1");

  const auto& comment = body->comments.at(0);
  EXPECT_EQ(comment.expected_encrypted_content, "old-comment-blob");
  EXPECT_EQ(opened(comment.encrypted_content, key_of(0x4E), "comment:c1"), R"({"body":"hello"})");
  const auto& attachment = body->attachments.at(0);
  EXPECT_EQ(opened(attachment.encrypted_content, key_of(0x4E), "attachment:a1"),
            R"({"fileName":"notes.txt","thumbnailDataUrl":null})");
  const auto bytes = *crypto::decode_base64(attachment.encrypted_bytes);
  // The size counts the sealed bytes that are sent, not the two bytes of the plain file.
  EXPECT_EQ(attachment.size_bytes, static_cast<std::int64_t>(bytes.size()));
  // The file's bytes have a binding of their own, "attachmentbytes:", apart from the "attachment:"
  // one that covers its name.
  const auto plain = crypto::open_sealed_blob(bytes, key_of(0x4E), "attachmentbytes:a1");
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->begin(), plain->end()), "hi");
  EXPECT_EQ(attachment.content_type, "text/plain");
}

TEST_F(Reencrypt, ASharedPersonalTaskLeavingForAnUnsharedProjectRotatesToTheNextEpoch) {
  // The task had a key at epoch 4, under which its row is sealed. The move replaces it with the
  // new key at epoch 5, and the old key is needed only to open what is there.
  plan.kind = Kind::rotate_route_key;
  plan.new_epoch = 5;
  plan.current_key = key_of(0xC4);
  subtree.rows = {{"t1", row_under("t1", key_of(0xC4), 4), 2}};
  const auto body = run();
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->resource_keys.at(0).key_epoch, 5);
  // No destination key is set, so there is nothing to wrap the new key under. The wrap below the
  // source project is deleted, which ends the way to the task's key through that project.
  EXPECT_TRUE(body->upsert_wraps.empty());
  ASSERT_EQ(body->delete_wraps.size(), 1u);
  EXPECT_EQ(body->delete_wraps[0].parent_resource_id, "src");
  EXPECT_EQ(body->delete_wraps[0].child_resource_id, "t1");
  EXPECT_EQ(scheme_and_epoch(body->task_rows[0].encrypted_content), std::make_pair(3, 5));
  EXPECT_TRUE(opened(body->task_rows[0].encrypted_content, key_of(0x4E), "task:t1"));

  // A row under any other key than the one it is opened with refuses the whole move.
  subtree.rows.push_back({"t9", row_under("t9", key_of(0x99), 4), 1});
  const auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: could not decrypt task row t9 under its current key; refusing to move (would leave the "
            "shared-project member with unreadable content)");
}

TEST_F(Reencrypt, AnOrganizationDestinationTakesItsKeyAndCarriesNoMemberKeys) {
  destination = DestinationKey{key_of(0x0A), 3, true};
  const auto body = run();
  ASSERT_TRUE(body) << body.error().display();
  // Rows go straight under the project's key here, so the task gets no key of its own, and there
  // is neither an owner copy nor a wrap to send.
  EXPECT_TRUE(body->resource_keys.empty());
  EXPECT_TRUE(body->upsert_wraps.empty());
  EXPECT_TRUE(body->direct_member_keys.empty());
  for (const auto& row : body->task_rows) {
    EXPECT_EQ(row.resource_id, "dst");
    EXPECT_EQ(scheme_and_epoch(row.encrypted_content), std::make_pair(3, 3));
    EXPECT_TRUE(opened(row.encrypted_content, key_of(0x0A), "task:" + row.id));
  }

  // One direct member is enough to refuse: with no task key in use, there is nothing a member's
  // own grant could carry.
  members.push_back({"u2", Bytes(32, 1), std::string("pk-2"), "user", 1, "editor"});
  const auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: an organization project move cannot carry direct task-member keys");
  plan.kind = Kind::keep_route_key;
  destination.reset();
  EXPECT_FALSE(run());
}

// What a move reports it sealed under is what opens the moved rows, filed
// where a view looks for them: the task's own key, or an organization
// project's in place of it.
TEST_F(Reencrypt, TheKeyItReportsSealedUnderOpensEveryRowAndComment) {
  struct Case {
    const char* name;
    Kind kind;
    std::uint8_t new_epoch;
    std::optional<DestinationKey> destination;
    records::ResourceKind sealed_kind;
    std::string resource;
    std::uint8_t epoch;
  };
  // In the last case the plan asks for epoch 2, but the organization project's own key and its
  // epoch 3 are used instead. In the other cases the epoch is the plan's, and the key is filed
  // under t1.
  const Case cases[] = {
      {"never shared, into a shared project", Kind::fresh_key, 0, DestinationKey{key_of(0xDE), 6, false},
       records::ResourceKind::Task, "t1", 0},
      {"out of a shared project", Kind::rotate_route_key, 5, std::nullopt, records::ResourceKind::Task, "t1",
       5},
      {"out of an organization project", Kind::keep_route_key, 0, DestinationKey{key_of(0xDE), 6, false},
       records::ResourceKind::Task, "t1", 0},
      {"into an organization project", Kind::rotate_own_key, 2, DestinationKey{key_of(0x0A), 3, true},
       records::ResourceKind::Project, "dst", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan.kind = c.kind;
    plan.new_epoch = c.new_epoch;
    // The fixture's rows are sealed under dek, so a plan that opens them with a current key has to
    // name that one. The fresh-key case comes first and runs with no current key set.
    if (c.kind != Kind::fresh_key) plan.current_key = dek;  // opens the rows sealed under the data key
    destination = c.destination;
    const auto body = run();
    ASSERT_TRUE(body) << body.error().display();
    ASSERT_TRUE(sealed_under);
    EXPECT_EQ(std::tie(sealed_under->kind, sealed_under->resource_id, sealed_under->epoch),
              std::tie(c.sealed_kind, c.resource, c.epoch));
    for (const auto& row : body->task_rows) {
      EXPECT_EQ(row.resource_id, c.resource);
      // The braces widen the one-byte epoch to int, which gives the pair the same type as the
      // literal pairs compared elsewhere.
      EXPECT_EQ(scheme_and_epoch(row.encrypted_content), std::make_pair(3, int{c.epoch}));
      EXPECT_TRUE(opened(row.encrypted_content, sealed_under->key, "task:" + row.id)) << row.id;
    }
    EXPECT_TRUE(opened(body->comments.at(0).encrypted_content, sealed_under->key, "comment:c1"));
  }
}

TEST_F(Reencrypt, DirectMembersGetTheirGrantsSealedAgainUnderTheNewKey) {
  const TestAccount owner = make_account(0x21);
  const TestAccount member = make_account(0x31);
  // The signer holds the owner's private signing key and the id of its public half, which the
  // request names so that the member knows which key to check with.
  signer = endpoints::SharingSigner{owner.ed25519_secret, "pk-owner", "u1"};
  // The 6 is the version of the grant's status and must come back unchanged in the request as the
  // expected version.
  members.push_back(
      {"u2", *crypto::decode_base64(member.x25519_public_key), std::string("pk-2"), "user", 6, "commenter"});
  plan.kind = Kind::rotate_own_key;
  plan.new_epoch = 2;
  plan.current_key = dek;  // opens the rows sealed under the data key above
  const auto body = run();
  ASSERT_TRUE(body) << body.error().display();
  const auto& key = body->direct_member_keys.at(0);
  EXPECT_EQ(key.resource_id, "t1");
  EXPECT_EQ(key.member_public_key_id, "pk-2");
  EXPECT_EQ(key.role_signer_public_key_id, "pk-owner");
  EXPECT_EQ(key.expected_status_version, 6);
  // From here the test acts as the member: it unwraps the member's identity with the member's own
  // data key and opens the grant with the private key inside.
  const auto secret = crypto::unwrap_identity_blob(member.wrapped_identity, member.dek)->x25519_secret;
  const auto owner_public = *crypto::decode_base64(owner.ed25519_public_key);
  // The owner's public key is passed so that the signature on the role is checked too; without
  // that, the role would only be a claim.
  const auto grant =
      records::open_sealed_grant(key.sealed_rk, key.sealed_role, secret, ByteView(owner_public));
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->rk, key_of(0x4E));
  EXPECT_EQ(grant->role, "commenter");
  // The grant carries epoch 2, the plan's new epoch, so the member files the key under the same
  // epoch the rows were sealed with.
  EXPECT_EQ(grant->key_epoch, 2u);
  EXPECT_TRUE(grant->signature_verified);
}

}  // namespace
}  // namespace korvella::core::tasks
