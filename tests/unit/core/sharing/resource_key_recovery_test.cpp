/*
 * Checks how one resource's key, or its ring of keys by epoch, is recovered from owner records,
 * member keys, grants, organization keys and wraps under a parent project. recover_resource_key
 * gives a writer one key, no key or an error; load_resource_keyring gives the ring or an error;
 * resource_keyring turns a failed load into an empty ring. Tests register routes on a fake
 * service, and registering one again replaces its answer, so a single door can be changed between
 * calls. An unregistered route answers 404, which means no key at the owner and member doors but
 * an error for a wrap list.
 */
#include "core/sharing/resource_key_recovery.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "core/sharing/sharing_secret.hpp"
#include "crypto/key_fingerprint.hpp"
#include "crypto/org_keys.hpp"
#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;
using records::ResourceKind;

constexpr std::string_view k_recovery_grants = "/api/sharing/grants";

// The kind is passed as plain text so that a test can vary its spelling. The direction is fixed to
// incoming, so each grant built here is one offered to the account under test.
nlohmann::json grant(std::string id, std::string resource, std::string kind, std::string status) {
  return {{"id", id},         {"resourceId", resource},  {"resourceKind", kind},        {"status", status},
          {"direction", "incoming"}, {"memberType", "user"}, {"ownerUserId", "u-owner"}};
}

// The single-key recovery of a resource, which a test expects not to refuse.
std::optional<KeyAtEpoch> recovered(session::Session& session, ByteView dek, ResourceKind kind,
                                    std::string_view id) {
  // An error and a missing key both come back as nullopt, but an error also fails the test through
  // the expectation. Tests that expect a refusal therefore call recover_resource_key directly.
  auto key = recover_resource_key(session, dek, kind, id);
  EXPECT_TRUE(key) << key.error().display();
  return key ? std::move(*key) : std::nullopt;
}

// The keys are wrapped under the data key of the account passed in. Passing an account other than
// the one reading gives records that are listed but do not open.
nlohmann::json owner_epochs(const TestAccount& owner,
                            std::initializer_list<std::pair<int, std::uint8_t>> keys) {
  auto epochs = nlohmann::json::array();
  for (const auto& [epoch, fill] : keys)
    epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), owner.dek)}});
  return {{"epochs", epochs}};
}

// The project's section state, which names its current key epoch.
void serve_project_epoch(FakeService& service, std::string_view project_id, int epoch) {
  service.on_json("GET", fmt::format("/api/projects/{}/sections", project_id),
                  {{"projectId", project_id},
                   {"sections", nlohmann::json::array()},
                   {"catalogHash", "h"},
                   {"currentKeyEpoch", epoch}});
}

ResourceKeyring recovery_ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> entries) {
  ResourceKeyring ring;
  for (const auto& [epoch, fill] : entries) insert_key(ring, epoch, key_of(fill));
  return ring;
}

// me is the account that reads, and owner is the other party, who signs grants. Only the grant
// list is served up front, as an empty list, so each other door stays at 404 until a test opens
// it.
struct Recovery : ::testing::Test {
  TestAccount me = make_account(0x11);
  TestAccount owner = make_account(0x22);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);

  void SetUp() override { service.on_json("GET", k_recovery_grants, {{"grants", nlohmann::json::array()}}); }
};

TEST_F(Recovery, TheOwnerDoorAnswersWithoutAskingTheOtherDoors) {
  // The accepted grant is there as a temptation: its sealed material would show up in the call log
  // if the member door were tried after the owner door had already answered.
  service.on_json("GET", k_recovery_grants, {{"grants", {grant("g1", "t1", "task", "accepted")}}});
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(key_of(0xA3), me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  owner_epochs(me, {{1, 0xA1}, {2, 0xA2}, {3, 0xA3}}));
  const auto key = recovered(session, me.dek, ResourceKind::Task, "t1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 3);
  EXPECT_EQ(key->key, key_of(0xA3));
  // The current key is held against the owner's other epochs, which are listed with it.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{
                                 "GET /api/sharing/grants", "GET /api/sharing/resource-keys/t1?kind=Task",
                                 "GET /api/sharing/resource-keys/t1/epochs?kind=Task"}));
}

TEST_F(Recovery, TheOwnersCurrentKeyThatIsAnOlderEpochsKeyIsRefused) {
  // The current record below always gives 0xA1 at epoch 3. In the first two cases epoch 1 has that
  // same key, and leaving epoch 3 out of the listing does not hide it, because the current record
  // itself takes part in the comparison. In the last case the listing has 0xA2 at epoch 3, so the
  // two sources contradict each other and neither is used.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {owner_epochs(me, {{1, 0xA1}, {3, 0xA1}}),
       "refused: the service gives the same key for epochs 1 and 3 of task t1; refusing it: what is sealed "
       "under it would be open to whoever held the key of epoch 1"},
      {owner_epochs(me, {{1, 0xA1}}),  // the current epoch left out of the listing
       "refused: the service gives the same key for epochs 1 and 3 of task t1; refusing it: what is sealed "
       "under it would be open to whoever held the key of epoch 1"},
      {owner_epochs(me, {{3, 0xA2}}),
       "refused: the service gives two keys for epoch 3 of task t1, one as the current key and one in its "
       "epochs; refusing both"},
  };
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 3}, {"wrappedRkDek", owner_copy(key_of(0xA1), me.dek)}});
  for (const auto& [epochs, text] : cases) {
    service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task", epochs);
    const auto key = recover_resource_key(session, me.dek, ResourceKind::Task, "t1");
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().display(), text);
  }
}

TEST_F(Recovery, AGrantGivesTheKeyAtTheEpochOfItsSignedRole) {
  // g0 is still pending and must be passed over. g1 spells its kind in capitals, so the kind has
  // to be matched without regard to case for the grant to be found at all.
  service.on_json(
      "GET", k_recovery_grants,
      {{"grants", {grant("g0", "t1", "task", "pending"), grant("g1", "t1", "TASK", "accepted")}}});
  // The owner record was wrapped for somebody else's data key: the door stays shut.
  service.on_json("GET", "/api/sharing/resource-keys/t1?kind=Task",
                  {{"keyEpoch", 9}, {"wrappedRkDek", owner_copy(key_of(0xA9), owner.dek)}});
  // The last two numbers are the epoch in the role the owner signed and the epoch the material
  // itself states. They agree here; the vouching test further down sets them apart to show that
  // the signed one counts.
  service.on_json("GET", "/api/sharing/grants/g1/sealed",
                  sealed_grant_json(key_of(0xB4), "t1", me, owner, 4, 4));
  const auto key = recovered(session, me.dek, ResourceKind::Task, "t1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 4);
  EXPECT_EQ(key->key, key_of(0xB4));
}

TEST_F(Recovery, AMembersCurrentKeyIsTheNewestEpochItHoldsNotTheOneItJoinedAt) {
  service.on_json("GET", k_recovery_grants, {{"grants", {grant("g1", "p1", "project", "accepted")}}});
  // The grant still carries the key from epoch 0, when it was made. The listing below adds epoch
  // 1, and the highest epoch held wins, so new content is sealed under 0xB1 and not under the
  // older 0xB0.
  service.on_json("GET", "/api/sharing/grants/g1/sealed", sealed_grant_json(key_of(0xB0), "p1", me, owner, 0, 0));
  service.on_json("GET", "/api/sharing/resources/p1/epoch-keys?kind=Project",
                  {{"keys",
                    {{{"keyEpoch", 0}, {"sealedRk", sealed_to(key_of(0xB0), me.x25519_public_key)}},
                     {{"keyEpoch", 1}, {"sealedRk", sealed_to(key_of(0xB1), me.x25519_public_key)}}}}});
  const auto key = recovered(session, me.dek, ResourceKind::Project, "p1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 1);
  EXPECT_EQ(key->key, key_of(0xB1));
}

TEST_F(Recovery, AGrantVouchesForTheKeyOfTheEpochItsOwnerSignedAndKeysItCannotVouchForAreNotNoted) {
  const auto epoch_keys = [&](std::initializer_list<std::pair<int, std::uint8_t>> keys) {
    auto listed = nlohmann::json::array();
    for (const auto& [epoch, fill] : keys)
      listed.push_back({{"keyEpoch", epoch}, {"sealedRk", sealed_to(key_of(fill), me.x25519_public_key)}});
    return nlohmann::json{{"keys", listed}};
  };
  // The order of the fingerprints matters: first the key the grant carries, then the one the
  // service gave. For (0, 0xB0, 0xC0) the text names epoch 0, the fingerprint of 0xB0 and then
  // that of 0xC0.
  const auto not_the_grants = [](int epoch, std::uint8_t grant_key, std::uint8_t served) {
    return fmt::format(
        "refused: the key the service gives for epoch {} of project p1 is not the one the owner's grant "
        "carries "
        "(fingerprint {}, given {}); refusing it",
        epoch, crypto::resource_key_fingerprint(key_of(grant_key)),
        crypto::resource_key_fingerprint(key_of(served)));
  };
  struct Case {
    nlohmann::json served;
    std::optional<nlohmann::json> material;  // none: withheld (404)
    std::string outcome;                     // the current key's epoch and first byte, or the refusal
    bool noted;
  };
  // In the first case the grant vouches for 0xB0 at epoch 0, the listing agrees, and the newer
  // 0xB1 is returned and noted. In the fourth both epochs of the grant are 1 but its key is 0xC9
  // where the listing has 0xB1, so the key is refused. With no epoch keys served, 0xB2 is filed
  // under its signed epoch 2 although the material says 0.
  const Case cases[] = {
      {epoch_keys({{0, 0xB0}, {1, 0xB1}}), sealed_grant_json(key_of(0xB0), "p1", me, owner, 0, 0), "1:b1",
       true},
      // The material and the listing say 3: the role the owner signed says 0.
      {epoch_keys({{0, 0xC0}}), sealed_grant_json(key_of(0xB0), "p1", me, owner, 0, 3),
       not_the_grants(0, 0xB0, 0xC0), false},
      // Signed again at epoch 1 by a role change, with the key the grant was made with: it vouches for no
      // key.
      {epoch_keys({{0, 0xB0}, {1, 0xB1}}), sealed_grant_json(key_of(0xB0), "p1", me, owner, 1, 0), "1:b1",
       true},
      {epoch_keys({{0, 0xB0}, {1, 0xB1}}), sealed_grant_json(key_of(0xC9), "p1", me, owner, 1, 1),
       not_the_grants(1, 0xC9, 0xB1), false},
      // No epoch key served: the grant's key is filed at its signed epoch.
      {epoch_keys({}), sealed_grant_json(key_of(0xB2), "p1", me, owner, 2, 0), "2:b2", true},
      // Withheld: the keys serve this command and are not noted.
      {epoch_keys({{0, 0xC0}}), std::nullopt, "0:c0", false},
  };
  service.on_json("GET", k_recovery_grants, {{"grants", {grant("g1", "p1", "project", "accepted")}}});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [served, material, outcome, noted] = cases[i];
    // Each case gets its own state directory. With a shared one, the file noted by an earlier case
    // would still exist and the check at the end of the loop would prove nothing for the later
    // ones.
    const TempDir config;
    session.state_dir = config.path();
    service.on_json("GET", "/api/sharing/resources/p1/epoch-keys?kind=Project", served);
    // The service is shared by all cases, so a withheld material needs its own 404 here. Without
    // it the last case would still be served the material of the case before it.
    if (material)
      service.on_json("GET", "/api/sharing/grants/g1/sealed", *material);
    else
      service.on("GET", "/api/sharing/grants/g1/sealed", reply(404, R"({"error":"none"})"));
    const auto key = recover_resource_key(session, me.dek, ResourceKind::Project, "p1");
    // The three possible outcomes are folded into one string, so a refusal text, a key and no key
    // at all can be compared with the same expectation.
    const std::string got = !key   ? key.error().display()
                            : *key ? fmt::format("{}:{:02x}", (*key)->epoch, (*key)->key.front())
                                   : std::string("none");
    EXPECT_EQ(got, outcome) << i;
    EXPECT_EQ(std::filesystem::exists(config.path() / "advanced-key-epochs"), noted) << i;
  }
}

TEST_F(Recovery, AGrantThatIsNotTrustedIsRefusedByNameToWritersAndOpensNothingForReaders) {
  // The grant is signed by account 0x33 and then has its public key swapped for the owner's. The
  // key it names is thus the right one, while the signature was made with another and cannot
  // verify.
  auto forged = sealed_grant_json(key_of(0xB4), "t1", me, make_account(0x33), 4, 4);
  forged["ownerEd25519PublicKey"] = owner.ed25519_public_key;  // the owner's key, another's signature
  service.on_json("GET", k_recovery_grants, {{"grants", {grant("g1", "t1", "task", "accepted")}}});
  service.on_json("GET", "/api/sharing/grants/g1/sealed", forged);
  const auto key = recover_resource_key(session, me.dek, ResourceKind::Task, "t1");
  ASSERT_FALSE(key);
  EXPECT_EQ(
      key.error().display(),
      "refused: refusing the key of grant g1 (task t1): the owner's signature on it does not verify, so the "
      "key in it may not be the owner's; nothing is sealed under it, and what only it opens stays "
      "unreadable. If the owner published a new key since, ask the owner to run `korvella share role g1 "
      "viewer`, which signs it again with their current key");
  // The same untrusted grant gives a reader an empty ring and no error, since nothing else opens
  // t1. Only the writer's path, which would seal new content under the key, turns it into a
  // refusal.
  const auto ring = load_resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t1");
  ASSERT_TRUE(ring) << ring.error().display();
  EXPECT_TRUE(ring->empty());
}

TEST_F(Recovery, AGrantThatNamesNoOwnerIsVerifiedAllTheSame) {
  auto ownerless = grant("g1", "t1", "task", "accepted");
  // Dropping the owner's id must neither skip the grant nor fail it: its signature still verifies,
  // and the key comes back at the signed epoch 4.
  ownerless.erase("ownerUserId");
  service.on_json("GET", k_recovery_grants, {{"grants", {ownerless}}});
  service.on_json("GET", "/api/sharing/grants/g1/sealed",
                  sealed_grant_json(key_of(0xB4), "t1", me, owner, 4, 4));
  const auto key = recovered(session, me.dek, ResourceKind::Task, "t1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 4);
}

TEST_F(Recovery, ARingWithOneKeyUnderTwoEpochsIsRefusedWhicheverDoorServedIt) {
  const std::string text =
      "refused: the service gives the same key for epochs 1 and 3 of task t1; refusing it: what is sealed under "
      "it would be open to whoever held the key of epoch 1";
  // Epoch 0 has a key of its own, so the refusal is about the pair 1 and 3 alone, yet the whole
  // ring is withheld and not just the repeated key.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  owner_epochs(me, {{0, 0xA0}, {1, 0xA1}, {3, 0xA1}}));
  auto ring = load_resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t1");
  ASSERT_FALSE(ring);
  EXPECT_EQ(ring.error().display(), text);
  // The lenient call meets the same refusal but can only answer with an empty ring. A caller that
  // must tell a refusal from having no keys has to use load_resource_keyring.
  EXPECT_TRUE(resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t1").empty());

  // The owner listing is emptied so that the repeated key can now come only from the member keys
  // served next. The expected text stays the same, so the check covers both sources.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task", {{"epochs", nlohmann::json::array()}});
  service.on_json("GET", "/api/sharing/resources/t1/epoch-keys?kind=Task",
                  {{"keys",
                    {{{"keyEpoch", 1}, {"sealedRk", sealed_to(key_of(0xA1), me.x25519_public_key)}},
                     {{"keyEpoch", 3}, {"sealedRk", sealed_to(key_of(0xA1), me.x25519_public_key)}}}}});
  ring = load_resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t1");
  ASSERT_FALSE(ring);
  EXPECT_EQ(ring.error().display(), text);
}

TEST_F(Recovery, AnOrganizationProjectTakesItsHighestOpenedEpoch) {
  auto org = crypto::generate_org_keypair();
  auto other_org = crypto::generate_org_keypair();
  ASSERT_TRUE(org && other_org);
  // Only the first organization's private key is put in the session. The record at epoch 6, sealed
  // to the other organization, is therefore listed but cannot be opened.
  session.org_keys.push_back(org->private_key);
  const auto sealed = [&](std::uint8_t fill, const auto& pair) {
    return *crypto::seal_rk_to_org(key_of(fill), pair->public_key);
  };
  // Epoch 3 is listed twice on purpose: the single-key recovery takes the first record, 0x03,
  // while the ring keeps the last, 0x33. Epoch 300 does not fit a byte and is dropped, not wrapped
  // round to 44.
  service.on_json("GET", "/api/orgs/resources/p1/keys",
                  {{"keys",
                    {{{"keyEpoch", 1}, {"sealedRk", sealed(0x01, org)}},
                     {{"keyEpoch", 3}, {"sealedRk", sealed(0x03, org)}},
                     {{"keyEpoch", 3}, {"sealedRk", sealed(0x33, org)}},
                     {{"keyEpoch", 6}, {"sealedRk", sealed(0x06, other_org)}},
                     {{"keyEpoch", 300}, {"sealedRk", sealed(0x30, org)}}}}});
  serve_project_epoch(service, "p1", 3);
  const auto key = recovered(session, me.dek, ResourceKind::Project, "p1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 3);
  EXPECT_EQ(key->key, key_of(0x03));

  // The same ring in full: every opened record at its own epoch.
  EXPECT_EQ(resource_keyring(session, me.dek, std::nullopt, ResourceKind::Project, "p1"),
            recovery_ring_of({{1, 0x01}, {3, 0x33}}));

  // A task never goes through the organization door.
  EXPECT_FALSE(recovered(session, me.dek, ResourceKind::Task, "p1"));
  // One request comes from the single-key recovery and one from the ring. The task lookup just
  // above uses the same id and must not add a third.
  EXPECT_EQ(service.count_of("GET", "/api/orgs/resources/p1/keys"), 2u);
}

// The organization's door also lists the key a re-key staged for an advance
// that never came: a writer takes the key at the project's own current epoch,
// never one above it and never an older one in its place.
TEST_F(Recovery, AnOrganizationProjectIsSealedAtItsOwnCurrentEpochNeverAStagedOne) {
  auto org = crypto::generate_org_keypair();
  ASSERT_TRUE(org);
  session.org_keys.push_back(org->private_key);
  const auto sealed = [&](std::uint8_t fill) {
    return *crypto::seal_rk_to_org(key_of(fill), org->public_key);
  };
  service.on_json("GET", "/api/orgs/resources/p1/keys",
                  {{"keys",
                    {{{"keyEpoch", 0}, {"sealedRk", sealed(0x00)}},
                     {{"keyEpoch", 1}, {"sealedRk", sealed(0x01)}},
                     {{"keyEpoch", 2}, {"sealedRk", sealed(0x02)}}}}});
  // The project says it is at epoch 1 although a key for epoch 2 is served and opens. That makes 2
  // the staged key, which is left out of both the single answer and the ring below.
  serve_project_epoch(service, "p1", 1);
  const auto key = recovered(session, me.dek, ResourceKind::Project, "p1");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->epoch, 1);
  EXPECT_EQ(key->key, key_of(0x01));
  EXPECT_EQ(resource_keyring(session, me.dek, std::nullopt, ResourceKind::Project, "p1"),
            recovery_ring_of({{0, 0x00}, {1, 0x01}}));

  // An epoch the door does not hold opens nothing rather than an older key.
  serve_project_epoch(service, "p1", 5);
  EXPECT_FALSE(recovered(session, me.dek, ResourceKind::Project, "p1"));

  // The project's epoch not read is no answer for a writer.
  service.on("GET", "/api/projects/p1/sections", reply(503, R"({"error":"busy"})"));
  const auto unread = recover_resource_key(session, me.dek, ResourceKind::Project, "p1");
  ASSERT_FALSE(unread);
  EXPECT_TRUE(unread.error().is_api_status(503));
}

TEST_F(Recovery, ATasksOwnEpochsWinOverItsProjectsWrapsAtTheSameEpoch) {
  // The task has its own key at epoch 2, and the wraps below offer 0x92 for epoch 2 and 0x93 for
  // epoch 3. The ring keeps 0x72 at epoch 2 and takes only 0x93 from the wraps, so a wrap fills a
  // gap but does not replace the task's own key.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task", owner_epochs(me, {{2, 0x72}}));
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", owner_epochs(me, {{0, 0x50}, {1, 0x51}, {2, 0x52}, {3, 0x53}, {4, 0x54}, {5, 0x55}}));
  // Both wraps are sealed under the parent's key at epoch 5, 0x55, so they open only because p1's
  // ring was loaded first and includes that epoch.
  service.on_json("GET", "/api/sharing/resources/p1/wraps",
                  {{"wraps",
                    {{{"childResourceId", "t1"},
                      {"wrappedChildKey", child_wrap(key_of(0x92), key_of(0x55), "t1", "p1", 5, 2)},
                      {"parentKeyEpoch", 5},
                      {"childKeyEpoch", 2}},
                     {{"childResourceId", "t1"},
                      {"wrappedChildKey", child_wrap(key_of(0x93), key_of(0x55), "t1", "p1", 5, 3)},
                      {"parentKeyEpoch", 5},
                      {"childKeyEpoch", 3}}}}});
  const auto ring = load_resource_keyring(session, me.dek, "p1", ResourceKind::Task, "t1");
  ASSERT_TRUE(ring) << ring.error().display();
  EXPECT_EQ(*ring, recovery_ring_of({{2, 0x72}, {3, 0x93}}));
}

TEST_F(Recovery, AMissingWrapListFailsTheLoadAndEmptiesTheLenientRing) {
  // The parent's key opens, but no wrap list is served for p1. Reading that 404 as an empty list
  // would hide keys the task may have, so the strict load passes the error on.
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", owner_epochs(me, {{0, 0x50}}));
  const auto ring = load_resource_keyring(session, me.dek, "p1", ResourceKind::Task, "t1");
  ASSERT_FALSE(ring);
  EXPECT_TRUE(ring.error().is_api_status(404));
  EXPECT_TRUE(resource_keyring(session, me.dek, "p1", ResourceKind::Task, "t1").empty());
}

TEST_F(Recovery, AReadThatFailsIsAnErrorForWritersWhereA404IsNoKey) {
  // Every door answers 404: no key, and no error.
  const auto incoming = grant("g1", "t1", "task", "accepted");
  service.on_json("GET", k_recovery_grants, {{"grants", {incoming}}});
  const auto none = recover_resource_key(session, me.dek, ResourceKind::Task, "t1");
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_FALSE(*none);

  // A door that does not answer is not a closed door: taking it for one sends a writer on as if
  // the resource had no key.
  const std::pair<std::string_view, std::string_view> routes[] = {
      {"GET", k_recovery_grants},
      {"GET", "/api/sharing/resource-keys/t1?kind=Task"},
      {"GET", "/api/sharing/grants/g1/sealed"},
      {"GET", "/api/sharing/resources/t1/epoch-keys?kind=Task"},
  };
  for (const auto& [method, target] : routes) {
    service.on(method, target, reply(503, R"({"error":"down"})"));
    const auto failed = recover_resource_key(session, me.dek, ResourceKind::Task, "t1");
    ASSERT_FALSE(failed) << target;
    EXPECT_TRUE(failed.error().is_api_status(503)) << target;
    // The route gets its earlier answer back before the next one is broken. The grant must be
    // listed again, because without it the later round for its sealed material would have no grant
    // to open.
    service.on(method, target, target == k_recovery_grants ? reply(200, nlohmann::json{{"grants", {incoming}}}.dump())
                                                  : reply(404));
  }

  // The organization door likewise, for a project this account reaches through its organization.
  session.org_keys.push_back(key_of(0x0A));
  service.on("GET", "/api/orgs/resources/p1/keys", reply(500));
  const auto org = recover_resource_key(session, me.dek, ResourceKind::Project, "p1");
  ASSERT_FALSE(org);
  EXPECT_TRUE(org.error().is_api_status(500));
}

TEST_F(Recovery, AParentThatIsTheResourceItselfOrTheNilIdIsNoParent) {
  for (const std::string_view parent : {"t1", "00000000-0000-0000-0000-000000000000"}) {
    // A new service for each parent starts with an empty call log, so the exact list below holds
    // for that parent alone.
    FakeService fresh;
    fresh.on_json("GET", k_recovery_grants, {{"grants", nlohmann::json::array()}});
    session::Session s = session_for(fresh, me.dek, me.wrapped_identity);
    EXPECT_TRUE(resource_keyring(s, me.dek, parent, ResourceKind::Task, "t1").empty());
    // Without a parent the member's epoch keys are asked for, and no wraps.
    EXPECT_EQ(fresh.calls(), (std::vector<std::string>{"GET /api/sharing/grants",
                                                       "GET /api/sharing/resource-keys/t1/epochs?kind=Task",
                                                       "GET /api/sharing/resources/t1/epoch-keys?kind=Task"}))
        << parent;
  }
}

TEST_F(Recovery, WithAParentAndNoAcceptedGrantTheMembersEpochKeysAreNotAsked) {
  // A pending grant does not count as access, so with a parent given the task's member keys are
  // not requested. The project has no parent in this call, so its own member keys are asked for
  // once.
  service.on_json("GET", k_recovery_grants, {{"grants", {grant("g1", "t1", "task", "pending")}}});
  EXPECT_TRUE(resource_keyring(session, me.dek, "p1", ResourceKind::Task, "t1").empty());
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resources/t1/epoch-keys?kind=Task"), 0u);
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resources/p1/epoch-keys?kind=Project"), 1u);
}

TEST_F(Recovery, MemberEpochKeysAndRecordsOutsideTheEpochRange) {
  // This is what separates the case from the test above: with a parent and no accepted grant, the
  // member keys are still requested once owner records exist that the account cannot open.
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                  owner_epochs(owner, {{1, 0x01}}));  // records exist but none opens
  // Epochs 300 and -1 would become 44 and 255 if cut down to a byte; the ring must hold neither.
  // The stated current epoch 9 has no key in the list, and that does not stop the others from
  // being used.
  service.on_json("GET", "/api/sharing/resources/t1/epoch-keys?kind=Task",
                  {{"currentEpoch", 9},
                   {"keys",
                    {{{"keyEpoch", 0}, {"sealedRk", sealed_to(key_of(0xE0), me.x25519_public_key)}},
                     {{"keyEpoch", 2}, {"sealedRk", sealed_to(key_of(0xE2), me.x25519_public_key)}},
                     {{"keyEpoch", 300}, {"sealedRk", sealed_to(key_of(0xEE), me.x25519_public_key)}},
                     {{"keyEpoch", -1}, {"sealedRk", sealed_to(key_of(0xEF), me.x25519_public_key)}}}}});
  const auto ring = resource_keyring(session, me.dek, "p1", ResourceKind::Task, "t1");
  EXPECT_EQ(ring, recovery_ring_of({{0, 0xE0}, {2, 0xE2}}));

  service.on_json("GET", "/api/sharing/resource-keys/t2/epochs?kind=Task",
                  owner_epochs(me, {{0, 0xA0}, {300, 0xAA}}));
  EXPECT_EQ(resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t2"),
            recovery_ring_of({{0, 0xA0}}));
}

TEST_F(Recovery, AnIdentityThatDoesNotUnwrapOnlyClosesTheMemberDoor) {
  session.key_material->wrapped_x25519_sk = owner.wrapped_identity;  // wrapped under another data key
  // Asked for directly, the secret is an Unauthorized error. The ring below still opens through
  // the owner record, which needs only the data key, whereas the batch read of tasks fails on the
  // same condition.
  const auto secret = session_sharing_secret(session);
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().kind(), CliError::Kind::Unauthorized);
  service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task", owner_epochs(me, {{1, 0x01}}));
  EXPECT_EQ(resource_keyring(session, me.dek, std::nullopt, ResourceKind::Task, "t1"),
            recovery_ring_of({{1, 0x01}}));
}

TEST(SharingSecret, AnAgentUsesItsOwnSecretAndAnAccountWithoutIdentityHasNone) {
  FakeService service;
  // The agent session has an empty data key and no wrapped identity, so the secret can come only
  // from the agent's own field, set on the next line.
  session::Session agent = session_for(service, {});
  agent.agent_x25519_sk = key_of(0x77);
  const auto secret = session_sharing_secret(agent);
  ASSERT_TRUE(secret && *secret);
  EXPECT_EQ(**secret, key_of(0x77));
  // This account has a data key but no wrapped identity. The call succeeds with no secret inside,
  // which callers must keep apart from the error given when an identity exists but does not
  // unwrap.
  session::Session plain = session_for(service, key_of(1));
  const auto none = session_sharing_secret(plain);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace korvella::core::sharing
