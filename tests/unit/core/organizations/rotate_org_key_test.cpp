#include "core/organizations/rotate_org_key.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sharing/sharing_secret.hpp"
#include "crypto/org_keys.hpp"
#include "records/org_content.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;

constexpr std::uint8_t k_current_key = 0x02;

nlohmann::json member(std::string id, std::string role, std::string status, const TestAccount* keyed) {
  nlohmann::json m = {{"memberUserId", id}, {"displayName", id}, {"role", role}, {"status", status}};
  if (keyed != nullptr) {
    m["x25519PublicKey"] = keyed->x25519_public_key;
    m["x25519PublicKeyId"] = "k-" + id;
  }
  return m;
}

struct RotateOrgKey : ::testing::Test {
  TestAccount me = make_account(0x11);
  TestAccount other = make_account(0x22);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // The folder where the keys sealed to and the epochs advanced are kept.
  TempDir config;
  nlohmann::json members = nlohmann::json::array();
  nlohmann::json labels = nlohmann::json::array();

  void SetUp() override {
    session.state_dir = config.path();
    serve_org(service, me, org_json("o1", 1), {{1, k_current_key}});
    service.on("GET", "/api/orgs/o1/members",
               [this](const ReceivedRequest&) { return reply(200, nlohmann::json{{"members", members}}.dump()); });
    service.on("GET", "/api/orgs/o1/labels", [this](const ReceivedRequest&) { return reply(200, labels.dump()); });
    service.on_json("GET", "/api/projects/", nlohmann::json::array());
    service.on("POST", "/api/orgs/o1/rotate-key", reply(204));
    service.on("POST", "/api/orgs/o1/rotate-key/finalize", reply(204));
  }

  bool wrote() const { return service.count_of("POST", "/api/orgs/o1/rotate-key") > 0; }
};

TEST_F(RotateOrgKey, EveryActiveAdminInMemberOrderThenOneRecoveryWrapAllAtTheNextEpoch) {
  members = {member("u-other", "ADMIN", "active", &other), member("u-me", "Admin", "Active", &me),
             member("u-gone", "admin", "Suspended", nullptr), member("u-plain", "Member", "Active", nullptr)};
  const auto rotation = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_TRUE(rotation) << rotation.error().display();
  EXPECT_EQ((*rotation)->outcome.value().at("adminsResealed"), 2);
  EXPECT_EQ((*rotation)->outcome.value().at("finalized"), true);
  EXPECT_EQ(
      std::count((*rotation)->recovery_phrase.view().begin(), (*rotation)->recovery_phrase.view().end(), ' '),
      11);

  const auto body = service.body_of("POST", "/api/orgs/o1/rotate-key");
  EXPECT_EQ(body.at("newKeyEpoch"), 2);
  const auto& grants = body.at("newGrants");
  ASSERT_EQ(grants.size(), 3u);
  EXPECT_EQ(grants[0].at("granteeUserId"), "u-other");
  EXPECT_EQ(grants[1].at("granteeUserId"), "u-me");
  EXPECT_EQ(grants[2].at("kind"), "RecoveryWrap");
  EXPECT_FALSE(grants[2].contains("granteeUserId"));
  for (const auto& grant : grants) EXPECT_EQ(grant.at("keyEpoch"), 2);
  // The new key opens from this account's own seal, and the session tries it first from now on.
  const auto secret = sharing::session_sharing_secret(session);
  ASSERT_TRUE(secret && *secret);
  const auto mine = crypto::recover_org_private_key(grants[1].at("sealedBlob").get<std::string>(), **secret);
  ASSERT_TRUE(mine);
  EXPECT_EQ(session.org_keys.front(), *mine);
  EXPECT_NE(*mine, key_of(k_current_key));
}

TEST_F(RotateOrgKey, RefusalsComeBeforeAnyWrite) {
  members = {member("u-me", "admin", "active", &me), member("u-nokey", "admin", "active", nullptr),
             member("u-late", "admin", "active", nullptr)};
  // A dry run only counts the admin without a key...
  const auto preview = rotate_org_key(session, me.dek, "o1", false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ((*preview)->outcome.value().at("adminsWithoutPublishedKey"), 2);
  EXPECT_TRUE((*preview)->recovery_phrase.view().empty());
  // ...the rotation itself is refused naming the first of them.
  auto refused = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "refused: admin u-nokey has published no sharing key; rotating now would lock them out of the "
            "organization \u2014 remove or demote them first, or have them open Korvella once");

  // A catalogue label that does not open under the current key is not stranded.
  members = {member("u-me", "admin", "active", &me)};
  labels = {{{"id", "l1"}, {"orgId", "o1"}, {"orgKeyEpoch", 1}, {"taskCount", 0}, {"projectionCount", 0},
             {"encryptedContent", sealed_v3(R"({"name":"x"})", key_of(0x55), "orglabel:o1:l1", 1)}}};
  refused = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: organization label l1 cannot be opened with the current key; "
                                       "refusing to rotate and strand it");
  EXPECT_FALSE(wrote());
}

TEST_F(RotateOrgKey, TheLastEpochIsRefusedEvenForADryRun) {
  serve_org(service, me, org_json("o1", 255), {{255, k_current_key}});
  members = {member("u-me", "admin", "active", &me)};
  const auto refused = rotate_org_key(session, me.dek, "o1", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "refused: organization key epoch 256 is outside the supported 0..255 range");
}

TEST_F(RotateOrgKey, AFailedFinalizeStillHandsBackThePhraseAndTheResult) {
  members = {member("u-me", "admin", "active", &me)};
  service.on("POST", "/api/orgs/o1/rotate-key/finalize", reply(500, R"({"error":"purge failed"})"));
  const auto rotation = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_TRUE(rotation) << rotation.error().display();
  ASSERT_TRUE((*rotation)->finalize_error);
  EXPECT_EQ((*rotation)->finalize_error->kind(), CliError::Kind::Api);
  EXPECT_FALSE((*rotation)->recovery_phrase.view().empty());
  EXPECT_EQ((*rotation)->outcome.value().at("finalized"), false);
  EXPECT_EQ((*rotation)->outcome.value().at("finalizeError"), (*rotation)->finalize_error->display());
}

TEST_F(RotateOrgKey, ThePhraseIsHandedOverOnceTheNewKeyIsAcceptedBeforeAnyProjectIsReKeyed) {
  members = {member("u-me", "admin", "active", &me)};
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1", {{"orgId", "o1"}})}));
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}});  // this account's own project
  service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
  std::vector<std::string> seen;
  const auto rotation = rotate_org_key(session, me.dek, "o1", true, [&](std::string_view phrase) {
    seen.emplace_back(phrase);
    EXPECT_TRUE(wrote());
    // The projects' members were read before the rotation, for the question to name them.
    EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 1u);
    EXPECT_EQ(service.count_of("POST", "/api/orgs/o1/resources/p1/keys"), 0u);
    EXPECT_EQ(service.count_of("POST", "/api/orgs/o1/rotate-key/finalize"), 0u);
  });
  ASSERT_TRUE(rotation) << rotation.error().display();
  EXPECT_EQ(seen, std::vector<std::string>{std::string((*rotation)->recovery_phrase.view())});
  // And once for the project's grants as they are at its advance, once by its key recovery.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/grants"), 3u);

  // A refused rotation and a dry run make no key, so there is nothing to hand over.
  members = {member("u-me", "admin", "active", &me), member("u-nokey", "admin", "active", nullptr)};
  for (const bool apply : {true, false}) (void)rotate_org_key(session, me.dek, "o1", apply, [&](auto) { FAIL(); });
}

// The members are read again once the new key is in place, before the first
// advance: without that read no project is advanced on a roster that may
// still name someone removed meanwhile, and the old key is kept.
TEST_F(RotateOrgKey, MembersUnreadBeforeTheFirstAdvanceLeaveEveryProjectAtItsKey) {
  members = {member("u-me", "admin", "active", &me)};
  service.on("GET", "/api/orgs/o1/members", [this](const ReceivedRequest&) {
    if (wrote()) return reply(503, "members down");
    return reply(200, nlohmann::json{{"members", members}}.dump());
  });
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1", {{"orgId", "o1"}})}));
  serve_owner_project_keys(service, me, "p1", {{0, 0x20}});
  service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
  const auto rotation = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_TRUE(rotation) << rotation.error().display();
  const auto& result = (*rotation)->outcome.value();
  EXPECT_EQ(result.at("finalized"), false);
  EXPECT_EQ(result.at("projects")[0].at("error"),
            "refused: the organization's members could not be read again before the first advance (api error "
            "503: members down), so nothing was sealed for this project");
  EXPECT_EQ(service.count_of("POST", "/api/sharing/resources/p1/advance-epoch"), 0u);
  EXPECT_EQ(service.count_of("POST", "/api/orgs/o1/rotate-key/finalize"), 0u);
}

// The question opens with the organization's name where it opens, and names
// each admin by account with the member list's display name beside it.
TEST_F(RotateOrgKey, TheQuestionNamesTheOrganizationAndEachAdminBesideTheirId) {
  members = {member("u-me", "admin", "active", &me), member("u-other", "admin", "active", &other)};
  members[1]["displayName"] = "Olive Other";
  auto org = org_json("o1", 1);
  const auto content_key = crypto::derive_org_content_key(key_of(k_current_key));
  org["encryptedName"] = *records::seal_org_name("Acme", *content_key, "o1", 1);
  struct Asked {
    std::optional<std::string> org_name;
    std::vector<std::pair<std::string, std::string>> recipients;  // id, name
  };
  const auto ask = [&](const nlohmann::json& listed) {
    serve_org(service, me, listed, {{1, k_current_key}});
    Asked asked;
    const auto declined =
        rotate_org_key(session, me.dek, "o1", true, {}, [&](const RotationQuestion& question) {
          if (question.org_name) asked.org_name = std::string(*question.org_name);
          for (const auto& r : question.recipients) asked.recipients.emplace_back(r.email, r.name);
          return Result<bool>(false);
        });
    EXPECT_TRUE(declined && !*declined);
    return asked;
  };
  const auto named = ask(org);
  EXPECT_EQ(named.org_name, "Acme");
  EXPECT_EQ(named.recipients, (std::vector<std::pair<std::string, std::string>>{{"u-other", "Olive Other"}}));
  EXPECT_FALSE(ask(org_json("o1", 1)).org_name);  // a name that does not open is not asked about
  EXPECT_FALSE(wrote());
}

// The members are read a last time after the finalize: an admin removed
// while it was on its way got the new organization key, and is named with
// what finishes it.
TEST_F(RotateOrgKey, AnAdminRemovedWhileTheFinalizeWasOnItsWayIsNamed) {
  members = {member("u-me", "admin", "active", &me), member("u-other", "admin", "active", &other)};
  service.on("POST", "/api/orgs/o1/rotate-key/finalize", [this](const ReceivedRequest&) {
    members = {member("u-me", "admin", "active", &me)};
    return reply(204);
  });
  const auto rotation = rotate_org_key(session, me.dek, "o1", true);
  ASSERT_TRUE(rotation) << rotation.error().display();
  const auto& result = (*rotation)->outcome.value();
  EXPECT_EQ(result.at("finalized"), true);
  EXPECT_EQ(result.at("removedRecipients"), nlohmann::json::parse(R"([{"userId": "u-other", "email": null,
              "finish": "`korvella org rotate-key o1` replaces the organization key sealed to them"}])"));
  ASSERT_TRUE((*rotation)->removed_recipients);
  EXPECT_EQ((*rotation)->removed_recipients->kind(), CliError::Kind::Refused);
}

}  // namespace
}  // namespace korvella::core::organizations
