/*
 * Runs rekey_org_project against a fake service and checks both what it returns and which writes
 * it sends. A full run reads the project's key ring and the remaining members' public keys, stages
 * the new key sealed to the organization, advances the epoch, then seals the keys of old and new
 * epochs to the organization again. Failures before the advance come back as errors; after it, a
 * lost answer or a failed re-gate comes back as an outcome with the error inside. Runs within one
 * test share the session and the service, so request counts and known epochs carry over.
 */
#include "core/organizations/rekey_org_project.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "crypto/org_keys.hpp"
#include "crypto/sealed_box.hpp"
#include "records/org_content.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/sharing_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::org_offboarding {
namespace {

using namespace testing;

// The byte key_of turns into the organization key. It differs from the 0x20 and 0x21 of the
// project keys, so a mix-up of the two kinds shows in the comparisons.
constexpr std::uint8_t k_org_fill = 0x77;

struct RekeyOrgProject : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  TestAccount tess = make_account(0x33);
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // The folder where the keys sealed to and the epochs advanced are kept.
  TempDir config;

  // Sets up a project on which both kinds of write succeed, but serves no key ring: a test that
  // needs the project to be readable adds one. A route set again later in a test takes over from
  // the one set here.
  void SetUp() override {
    session.state_dir = config.path();
    serve_no_grants(service);
    service.on_json("GET", "/api/projects/p1/labels", nlohmann::json::array());
    service.on("PUT", "/api/orgs/resources/p1/keys", reply(204));
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(204));
    session.org_keys.push_back(key_of(k_org_fill));
  }

  // The email goes into the request target as it stands, so callers pass it already encoded, with
  // %40 for the @. The ids are fixed, which is why the advance is expected to name k-tess.
  void publish(std::string_view email, const TestAccount& account) {
    service.on_json("GET", fmt::format("/api/sharing/keys/lookup?email={}", email),
                    {{"userId", "u-tess"}, {"id", "k-tess"}, {"x25519PublicKey", account.x25519_public_key},
                     {"ed25519PublicKey", account.ed25519_public_key}, {"createdAt", "2026-01-01T00:00:00Z"}});
  }

  // What the code under test tried to change, in the order the service lists its requests; reads
  // are left out so that added lookups do not shift the indexes.
  std::vector<ReceivedRequest> writes() const {
    std::vector<ReceivedRequest> out;
    for (auto& request : service.requests())
      if (request.method != "GET") out.push_back(request);
    return out;
  }

  // A blob sealed to any other key has no value here, so value() throws and the test fails.
  SecretBytes open_with_org_key(std::string_view sealed) {
    return crypto::recover_org_private_key(sealed, key_of(k_org_fill)).value();
  }
};

TEST_F(RekeyOrgProject, StagesAdvancesAndReGatesEveryEpochInOrder) {
  // The ring ends at epoch 1, so the run must mint epoch 2 and re-gate three epochs: 0, 1 and 2.
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}, {1, 0x21}});
  publish("tess%40korvella.example", tess);
  // The spaces around the address must be trimmed before the lookup, which is served for the bare
  // address only.
  const std::vector<std::string> remaining = {"  tess@korvella.example "};
  const auto outcome = rekey_org_project(session, me.dek, "o1", "p1", remaining);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(outcome->rekeyed);
  EXPECT_EQ(outcome->epoch_advanced, 2);
  EXPECT_TRUE(outcome->gate_resealed);

  const auto sent = writes();
  // Staging comes first, so the organization already has a copy of the new key when the advance
  // makes its epoch current.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api/orgs/resources/p1/keys");
  EXPECT_EQ(sent[1].target, "/api/sharing/resources/p1/advance-epoch");
  EXPECT_EQ(sent[2].target, "/api/orgs/resources/p1/keys");
  const auto staged = nlohmann::json::parse(sent[0].body).at("items");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].at("keyEpoch"), 2);
  // The test cannot know the minted key beforehand, so it opens the staged copy and compares the
  // last gate item with it.
  const SecretBytes new_key = open_with_org_key(staged[0].at("sealedRk").get<std::string>());

  const auto advance = nlohmann::json::parse(sent[1].body);
  EXPECT_EQ(advance.at("resourceKind"), "project");
  EXPECT_EQ(advance.at("keyEpoch"), 2);
  EXPECT_EQ(advance.at("seriesBlobs"), nlohmann::json::array());
  // The advance must carry the very blob that was staged, not a second sealing of the key.
  EXPECT_EQ(advance.at("orgSealedRk"), staged[0].at("sealedRk"));
  ASSERT_EQ(advance.at("remainingMembers").size(), 1u);
  EXPECT_EQ(advance.at("remainingMembers")[0].at("memberEmail"), "tess@korvella.example");
  EXPECT_EQ(advance.at("remainingMembers")[0].at("memberPublicKeyId"), "k-tess");
  // The entry must be absent for a person, not present as null.
  EXPECT_FALSE(advance.at("remainingMembers")[0].contains("memberAgentId"));

  const auto gate = nlohmann::json::parse(sent[2].body).at("items");
  ASSERT_EQ(gate.size(), 3u);
  // Epochs 0 and 1 must keep their old keys, or content sealed under them would be lost to the
  // organization; epoch 2 must hold the minted one.
  const std::uint8_t fills[] = {0x20, 0x21};
  for (int epoch = 0; epoch < 3; ++epoch) {
    EXPECT_EQ(gate[epoch].at("keyEpoch"), epoch);
    const auto key = open_with_org_key(gate[epoch].at("sealedRk").get<std::string>());
    EXPECT_EQ(key, epoch < 2 ? key_of(fills[epoch]) : new_key);
  }
}

TEST_F(RekeyOrgProject, ARefusalForOneMemberWritesNothingAndStopsTheLookups) {
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}});
  publish("tess%40korvella.example", tess);
  struct Case {
    std::vector<std::string> remaining;
    std::string_view error;
  };
  // The member who causes the refusal stands before tess, so a lookup for tess would show that the
  // run went on past it. The blank address trims to nothing and is refused under its own message.
  const Case cases[] = {
      {{"nobody@korvella.example", "tess@korvella.example"},
       "refused: no current published sharing key for remaining org member nobody@korvella.example; refusing a "
       "partial epoch advance"},
      {{" \t", "tess@korvella.example"},
       "refused: a remaining org member has no email; refusing a partial epoch advance"},
  };
  for (const auto& c : cases) {
    // Counted anew for each case, because the service keeps its requests across the loop.
    const auto before = service.count_of("GET", "/api/sharing/keys/lookup?email=tess%40korvella.example");
    const auto outcome = rekey_org_project(session, me.dek, "o1", "p1", c.remaining);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), c.error);
    EXPECT_EQ(service.count_of("GET", "/api/sharing/keys/lookup?email=tess%40korvella.example"), before);
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(RekeyOrgProject, NoKeyToTheProjectIsAnOutcomeAndNoOrganizationKeyARefusal) {
  // No key ring is served here, which means another account's project rather than a failure.
  const auto unreadable = rekey_org_project(session, me.dek, "o1", "p1", {});
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->rekeyed);
  // Tests that no epoch is set at all; an epoch of 0 would count as set.
  EXPECT_FALSE(unreadable->epoch_advanced);

  // Now the project opens but the session has no organization key to seal to, so the run stops
  // with an error.
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}});
  session.org_keys.clear();
  const auto refused = rekey_org_project(session, me.dek, "o1", "p1", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: the organization key is required to rotate this project");
  EXPECT_TRUE(writes().empty());
}

TEST_F(RekeyOrgProject, AKeyRingThatIsNotReadIsAnErrorBeforeAnyWrite) {
  // A failed read must not pass for an empty ring, or the project would be reported as one this
  // account has no key to.
  service.on("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", reply(500, R"({"error":"down"})"));
  const auto outcome = rekey_org_project(session, me.dek, "o1", "p1", {});
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().is_api_status(500));
  EXPECT_TRUE(writes().empty());
}

TEST_F(RekeyOrgProject, AfterTheAdvanceIsSentAFailureIsToldInTheOutcome) {
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}});
  // An answer of failure says the project stayed where it was: an error, as
  // before the advance. (Asked first: once an advance is answered, this
  // device knows epoch 1, which this fake service never serves.)
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(409, R"({"error":"epoch moved"})"));
  service.on("PUT", "/api/orgs/resources/p1/keys", reply(204));
  const auto refused = rekey_org_project(session, me.dek, "o1", "p1", {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_api_status(409));

  struct Case {
    std::string_view name;
    ScriptedReply advance;
    ScriptedReply gate;  // the second write of the organization's door
    bool rekeyed, unanswered, gate_resealed;
  };
  // The advance is received but the connection is cut, so the caller cannot tell whether the epoch
  // moved.
  ScriptedReply dropped = reply(204);
  dropped.drop = true;
  // With its answer lost, the first case has a gate reply of 204 that would succeed; gate_resealed
  // is still false, so the re-gate is not counted as done on an unconfirmed advance.
  const Case cases[] = {
      {"answer lost", dropped, reply(204), false, true, false},
      {"re-gate fails", reply(204), reply(500, R"({"error":"down"})"), true, false, false},
  };
  for (const auto& c : cases) {
    int door_writes = 0;
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", c.advance);
    // Staging and re-gating use the same route, so the handler tells them apart by count: the
    // first PUT must succeed for the run to reach the advance, and the second gets the case's
    // reply.
    service.on("PUT", "/api/orgs/resources/p1/keys",
               [&](const ReceivedRequest&) { return ++door_writes == 1 ? reply(204) : c.gate; });
    const auto outcome = rekey_org_project(session, me.dek, "o1", "p1", {});
    ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().display();
    EXPECT_EQ(outcome->rekeyed, c.rekeyed) << c.name;
    EXPECT_EQ(outcome->advance_unanswered, c.unanswered) << c.name;
    EXPECT_EQ(outcome->gate_resealed, c.gate_resealed) << c.name;
    // The ring holds epoch 0, so the epoch asked for is 0 + 1 = 1, and it is told even when no
    // answer confirmed it.
    EXPECT_EQ(outcome->epoch_advanced, 1) << c.name;
    EXPECT_TRUE(outcome->error) << c.name;
  }
}

// A service may store part of an advance it refuses: the owner copies it
// lists afterwards then hold the key minted for the new epoch. That is told
// (the project is to be advanced past it), not taken for a project that
// stayed where it was; an owner copy at that epoch holding another key is
// someone else's advance, and the refusal stands.
TEST_F(RekeyOrgProject, ARefusedAdvanceWhoseKeyTheOwnerCopiesHoldIsToldAsMovedAnyway) {
  struct Case {
    std::string_view name;
    bool lands_own_key;
  };
  // Another key first: once its own key is noted as made, this device knows epoch 1.
  const Case cases[] = {{"another key at that epoch", false}, {"its own key landed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json epochs = {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0x20), me.dek)}}};
    // Reads the list at the time of the request, so a read after the refused advance sees the copy
    // that the advance handler added.
    service.on("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", [&](const ReceivedRequest&) {
      return reply(200, nlohmann::json{{"epochs", epochs}}.dump());
    });
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", [&](const ReceivedRequest& request) {
      const auto body = nlohmann::json::parse(request.body);
      // Both copies are listed at epoch 1 and differ only in the key inside, so the epoch number
      // alone cannot decide the outcome: the run has to compare the key with the one it minted.
      epochs.push_back({{"keyEpoch", 1},
                        {"wrappedRkDek", c.lands_own_key ? body.at("ownerWrappedRkDek").get<std::string>()
                                                         : owner_copy(key_of(0x21), me.dek)}});
      return reply(409, "remainingMembers[0] holds no live grant on the project");
    });
    const auto outcome = rekey_org_project(session, me.dek, "o1", "p1", {});
    if (!c.lands_own_key) {
      ASSERT_FALSE(outcome);
      EXPECT_TRUE(outcome.error().is_api_status(409));
      continue;
    }
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Kept apart from rekeyed, which stays false because the service refused; epoch_advanced still
    // gives 1, where the project now stands.
    EXPECT_TRUE(outcome->refused_but_advanced);
    EXPECT_FALSE(outcome->rekeyed);
    EXPECT_FALSE(outcome->gate_resealed);
    EXPECT_EQ(outcome->epoch_advanced, 1);
    EXPECT_EQ(
        outcome->error,
        "the service refused the advance to epoch 1 (api error 409: remainingMembers[0] holds no live grant "
        "on the project) but moved the project there all the same, so a member who keeps access may lack "
        "that epoch's key; running the same command again advances the project past it");
  }
}

}  // namespace
}  // namespace korvella::core::org_offboarding
