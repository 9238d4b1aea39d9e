#include "core/sharing/revoke_grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "base/try.hpp"
#include "core/sharing/key_doors.hpp"
#include "core/trust/key_trust.hpp"
#include "core/trust/trust_files.hpp"
#include "crypto/org_keys.hpp"
#include "crypto/wrapped_key.hpp"
#include "grant_fixture.hpp"
#include "records/org_content.hpp"
#include "support/project_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

constexpr std::string_view k_tasks = "/api/tasks/?include=all&limit=200&paginationOrder=id";
constexpr std::string_view k_nia_lookup = "/api/sharing/keys/lookup?email=nia%40korvella.example";

nlohmann::json grant_json(std::string_view id, std::string_view direction, std::string_view kind,
                          std::string_view member, std::string_view member_type = "user",
                          std::string_view status = "accepted") {
  nlohmann::json grant = {{"id", id},
                          {"resourceId", kind == "task" ? "t1" : "p1"},
                          {"resourceKind", kind},
                          {"status", status},
                          {"direction", direction},
                          {"memberType", member_type},
                          {"memberUserId", "u-" + std::string(member)}};
  if (member_type == "user") grant["memberEmail"] = std::string(member) + "@korvella.example";
  return grant;
}

// The member list of organization o1, naming this account ("u-me") in `role`.
nlohmann::json org_members_naming_me(std::string_view role) {
  return {{"members",
           {{{"memberUserId", "u-me"}, {"displayName", "me"}, {"role", role}, {"status", "Active"}},
            {{"memberUserId", "u-mark"}, {"displayName", "mark"}, {"role", "Admin"}, {"status", "Active"}}}}};
}

// Project p1 shared with Mark (g1, revoked here, and a second pending grant g3)
// and Nia (g2); the owner holds the project key at epochs 0 and 4.
struct RevokeGrant : GrantTest {
  TestAccount nia = make_account(0x55);
  nlohmann::json grants = nlohmann::json::array({grant_json("g1", "outgoing", "project", "mark"),
                                                 grant_json("g2", "outgoing", "project", "nia"),
                                                 grant_json("g3", "outgoing", "project", "mark", "user", "pending"),
                                                 grant_json("g9", "incoming", "project", "me")});
  nlohmann::json tasks = nlohmann::json::array({task_json("t1", "p1"), task_json("t2", "p2",
                                                                                 {{"recurrenceFrequency", "Daily"}})});

  void answer() {
    service.on_json("GET", "/api/sharing/grants", {{"grants", grants}});
    service.on("GET", std::string(k_tasks),
               reply(200, tasks.dump(), {{"x-korvella-pagination-contract", "task-id-v1"}}));
  }

  void SetUp() override {
    GrantTest::SetUp();
    answer();
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                    owner_epoch_list(me, 0, {{0, 0xB0}, {4, 0xB4}}));
    service.on_json("GET", std::string(k_nia_lookup), public_key_json(nia, "u-nia", "pk-nia"));
    service.on("DELETE", "/api/sharing/grants/g1", reply(204));
    service.on("DELETE", "/api/sharing/grants/g9", reply(204));
    service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(204));
  }

  // A revocation asked nothing (as the MCP tool, confirmed, runs it).
  Result<OpOutcome> revoked(std::string_view grant_id) {
    TRY_ASSIGN(auto outcome, revoke_grant(session, grant_id));
    EXPECT_TRUE(outcome.has_value());
    return std::move(outcome).value();
  }
};

TEST_F(RevokeGrant, TheOwnersRevocationAdvancesTheKeyForTheRemainingMembersOnlyAfterEveryCheck) {
  const TempDir dir;
  session.state_dir = dir.path();
  const auto outcome = revoked("g1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE /api/sharing/grants/g1",
                                                "POST /api/sharing/resources/p1/advance-epoch"}));
  const auto calls = service.calls();
  const auto lookup = std::find(calls.begin(), calls.end(), "GET " + std::string(k_nia_lookup));
  const auto deleted = std::find(calls.begin(), calls.end(), "DELETE /api/sharing/grants/g1");
  EXPECT_LT(lookup, deleted);

  const auto body = service.body_of("POST", "/api/sharing/resources/p1/advance-epoch");
  EXPECT_EQ(body.at("resourceKind"), "project");
  EXPECT_EQ(body.at("keyEpoch"), 5);
  const auto key = open_owner_key(body.at("ownerWrappedRkDek").get<std::string>(), me.dek);
  ASSERT_TRUE(key);
  ASSERT_EQ(body.at("remainingMembers").size(), 1u);  // Mark's pending grant g3 is his too
  const auto& remaining = body.at("remainingMembers")[0];
  EXPECT_EQ(remaining.at("memberEmail"), "nia@korvella.example");
  EXPECT_EQ(remaining.at("memberPublicKeyId"), "pk-nia");
  EXPECT_EQ(opened_by(nia, remaining.at("sealedRk")), key_text(*key));
  EXPECT_EQ(opened_by(mark, remaining.at("sealedRk")), "");
  EXPECT_EQ(body.at("seriesBlobs"), nlohmann::json::array());
  EXPECT_EQ(body.at("labelProjections"), nlohmann::json::array());
  EXPECT_FALSE(body.contains("orgSealedRk"));

  const auto& result = outcome->value();
  EXPECT_EQ(result.at("rotated"), true);
  EXPECT_EQ(result.at(k_key_advanced), true);
  EXPECT_EQ(result.at("keyEpoch"), 5);
  EXPECT_TRUE(result.at("recipientKeyFingerprints").contains("nia@korvella.example"));

  EXPECT_EQ(result.at("firstSeenRecipients"), nlohmann::json::array({"nia@korvella.example"}));

  // This device remembers the key it advanced to: the old one served as the
  // newest is refused, the new one taken (a member's ring, which need not
  // hold every epoch).
  trust::TrustState trust(session);
  ResourceKeyring advanced;
  insert_key(advanced, 5, SecretBytes(*key));
  EXPECT_TRUE(trust::check_resource_keys(trust, records::ResourceKind::Project, "p1", advanced,
                                         trust::KeyDoor::other));
  ResourceKeyring replayed;
  insert_key(replayed, 5, key_of(0xB4));
  EXPECT_FALSE(trust::check_resource_keys(trust, records::ResourceKind::Project, "p1", replayed,
                                          trust::KeyDoor::other));
}

// Project p1 of organization o1: the revocation's advance is taken with the
// organization's door to the new epoch, staged first and named in it, and
// with the organization's label projections carried to the new epoch. An
// owner who holds no key of the organization advances as before.
TEST_F(RevokeGrant, AnOrganizationProjectsAdvanceTakesTheOrganizationsDoorAlongWhereItsKeyIsHeld) {
  service.on_json("GET", "/api/orgs/resources/p1/keys",
                  {{"keys", {{{"keyEpoch", 4}, {"sealedRk", "door"}}}}});
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1", {{"orgId", "o1"}})}));
  const auto label = records::seal_org_label_projection(records::NamedContent{.name = SecretString("Urgent")},
                                                        key_of(0xB4), "o1", "p1", "l1", 4);
  service.on_json("GET", "/api/projects/p1/labels",
                  nlohmann::json::array(
                      {{{"id", "l1"}, {"projectId", "p1"}, {"keyEpoch", 4}, {"encryptedContent", *label}}}));
  service.on("PUT", "/api/orgs/resources/p1/keys", reply(204));
  service.on_json("GET", "/api/orgs/o1/members", org_members_naming_me("admin"));
  serve_org(service, me, org_json("o1", 1), {{1, 0x02}});
  const auto outcome = revoked("g1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(writes(),
            (std::vector<std::string>{"DELETE /api/sharing/grants/g1", "PUT /api/orgs/resources/p1/keys",
                                      "POST /api/sharing/resources/p1/advance-epoch"}));
  const auto staged = service.body_of("PUT", "/api/orgs/resources/p1/keys").at("items");
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0].at("keyEpoch"), 5);
  const auto body = service.body_of("POST", "/api/sharing/resources/p1/advance-epoch");
  EXPECT_EQ(body.at("orgSealedRk"), staged[0].at("sealedRk"));
  const auto key = open_owner_key(body.at("ownerWrappedRkDek").get<std::string>(), me.dek);
  ASSERT_TRUE(key);
  EXPECT_EQ(
      crypto::recover_org_private_key(staged[0].at("sealedRk").get<std::string>(), key_of(0x02)).value(),
      *key);
  ASSERT_EQ(body.at("labelProjections").size(), 1u);
  const auto& carried = body.at("labelProjections")[0];
  EXPECT_EQ(carried.at("labelId"), "l1");
  EXPECT_EQ(carried.at("keyEpoch"), 5);
  EXPECT_EQ(records::open_org_label_projection(carried.at("encryptedContent").get<std::string>(), *key, "o1",
                                               "p1", "l1", 5)
                ->name.view(),
            "Urgent");

  // The same revocation by an admin who holds no key of the organization: its key grants hold none of theirs.
  const TempDir elsewhere;
  session.state_dir = elsewhere.path();
  session.org_keys.clear();
  serve_org(service, me, org_json("o1", 1), {});
  const std::size_t before = writes().size();
  ASSERT_TRUE(revoked("g1"));
  const auto after = writes();
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
            (std::vector<std::string>{"DELETE /api/sharing/grants/g1",
                                      "POST /api/sharing/resources/p1/advance-epoch"}));
  EXPECT_FALSE(service.body_of("POST", "/api/sharing/resources/p1/advance-epoch").contains("orgSealedRk"));
}

// Only an admin writes the organization's door that every advance of an
// organization project's key takes along. An owner the member list names no
// admin (made the project while one, then demoted, still opening the key) is
// refused before any write: the revocation, the same revocation run again
// where an earlier run as an admin left its advance owed, and a share, which
// makes that owed advance first. A member list that cannot be read is no
// answer about the role.
TEST_F(RevokeGrant, AnOrganizationProjectsAdvanceIsRefusedBeforeAnyWriteToAnOwnerWhoIsNoAdmin) {
  service.on_json("GET", "/api/orgs/resources/p1/keys",
                  {{"keys", {{{"keyEpoch", 4}, {"sealedRk", "door"}}}}});
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("p1", {{"orgId", "o1"}})}));
  service.on_json("GET", "/api/orgs/o1/members", org_members_naming_me("Member"));
  serve_org(service, me, org_json("o1", 1), {{1, 0x02}});
  const std::string refusal =
      "refused: project p1 belongs to organization o1, of which this account is no admin: an advance of the "
      "project's key takes the organization's door to the new key along, which only an admin may write; "
      "first an admin runs `korvella org member role --role admin o1 u-me`, then this account runs the "
      "same command again";
  const auto outcome = revoked("g1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            refusal +
                "; the revocation stopped before anything changed: grant g1 was not deleted, so "
                "mark@korvella.example keeps access to project p1 until the revocation completes. Once "
                "that is resolved, revoke grant g1 again to complete it");
  EXPECT_TRUE(writes().empty());

  service.on("GET", "/api/orgs/o1/members", reply(500, "down"));
  EXPECT_EQ(revoked("g1").error().display(),
            "refused: the revocation of grant g1 stopped at a failed read before writing anything (api error "
            "500: down); running the same command again is safe");
  EXPECT_TRUE(writes().empty());

  // g4 was deleted by a run as an admin that stopped before its advance.
  service.on_json("GET", "/api/orgs/o1/members", org_members_naming_me("Member"));
  ASSERT_TRUE(trust::note_pending_advance(
      session, {session.email, "g4", "p1", "project", 4, std::nullopt, std::nullopt}));
  EXPECT_EQ(revoked("g4").error().display(), refusal);
  EXPECT_EQ(
      finish_pending_advance(session, "p1").error().display(),
      "refused: the key of project p1 still owes the advance of the revocation of grant g4, which failed (" +
          refusal + "); nothing else was changed");
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(trust::find_pending_advance_of_grant(session, session.email, "g4").value());
}

TEST_F(RevokeGrant, TheQuestionNamesWhoReceivesTheNewKeyAndADeclineChangesNothing) {
  std::vector<RevocationQuestion> asked;
  const auto decline = [&](const RevocationQuestion& question) -> Result<bool> {
    asked.push_back(question);
    return false;
  };
  const auto declined = revoke_grant(session, "g1", decline);
  ASSERT_TRUE(declined) << declined.error().display();
  EXPECT_FALSE(*declined);
  EXPECT_TRUE(writes().empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].advances);
  EXPECT_EQ(asked[0].new_epoch, 5);
  ASSERT_EQ(asked[0].recipients.size(), 1u);
  EXPECT_EQ(asked[0].recipients[0].email, "nia@korvella.example");
  EXPECT_TRUE(asked[0].recipients[0].first_seen);
  // Declined, nobody was pinned: Nia is still seen for the first time.
  const auto go_on = [&](const RevocationQuestion& question) -> Result<bool> {
    asked.push_back(question);
    return true;
  };
  const auto applied = revoke_grant(session, "g1", go_on);
  ASSERT_TRUE(applied && *applied);
  EXPECT_TRUE(asked[1].recipients[0].first_seen);
  EXPECT_EQ((*applied)->value().at("firstSeenRecipients"), nlohmann::json::array({"nia@korvella.example"}));

  // A leave asks the plain question: nothing advances.
  asked.clear();
  ASSERT_TRUE(revoke_grant(session, "g9", go_on));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].advances);
}

TEST_F(RevokeGrant, ARefusalOfTheAdvanceLeavesTheGrantInPlace) {
  // A refusal of the roster says what it leaves: the member being removed keeps access.
  const std::string stopped =
      "; the revocation stopped before anything changed: grant g1 was not deleted, so mark@korvella.example "
      "keeps access to project p1 until the revocation completes. Once that is resolved, revoke grant g1 again "
      "to complete it";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one key under two epochs",
       [&] {
         service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                         {{"epochs",
                           {{{"keyEpoch", 0}, {"wrappedRkDek", owner_copy(key_of(0xB0), me.dek)}},
                            {{"keyEpoch", 4}, {"wrappedRkDek", owner_copy(key_of(0xB0), me.dek)}}}}});
       },
       "refused: the service gives the same key for epochs 0 and 4 of project p1; refusing it: what is sealed under "
       "it would be open to whoever held the key of epoch 0"},
      {"an agent remains",
       [&] {
         grants.push_back(grant_json("g5", "outgoing", "project", "bot", "agent"));
         answer();
       },
       "refused: live grant g5 is not a human recipient; refusing to advance a partial roster" + stopped},
      {"a member without a published key",
       [&] { service.on("GET", std::string(k_nia_lookup), reply(404, "{}")); },
       "refused: no current published sharing key for live member nia@korvella.example; refusing to advance a "
       "partial roster" + stopped},
      // Last: the epochs it lists stay noted here, and the rings above hold fewer.
      {"epoch at its maximum",
       [&] {
         service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                         owner_epoch_list(me, 0, {{0, 0xB0}, {4, 0xB4}, {255, 0xBF}}));
       },
       "refused: this resource's key epoch is at its maximum; rotate it from the web"},
  };
  const nlohmann::json original = grants;
  for (const Case& c : cases) {
    grants = original;
    SetUp();
    c.arrange();
    const auto outcome = revoked("g1");
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().display(), c.error) << c.name;
    EXPECT_TRUE(writes().empty()) << c.name;
  }
}

TEST_F(RevokeGrant, LeavingAndRecurringContentDeleteOnlyAndSayWhetherTheKeyAdvanced) {
  auto left = revoked("g9");
  ASSERT_TRUE(left) << left.error().display();
  EXPECT_EQ(left->value().at("note"), "you left this share; only the owner can rotate the resource key");
  EXPECT_FALSE(left->value().contains(k_key_advanced));
  EXPECT_EQ(service.count_of("GET", k_tasks), 0u);

  tasks.push_back(task_json("t3", "p1", {{"recurrenceFrequency", "Weekly"}}));
  answer();
  const auto recurring = revoked("g1");
  ASSERT_TRUE(recurring) << recurring.error().display();
  EXPECT_EQ(recurring->value().at("rotated"), false);
  EXPECT_EQ(recurring->value().at(k_key_advanced), false);
  EXPECT_EQ(writes(), (std::vector<std::string>{"DELETE /api/sharing/grants/g9", "DELETE /api/sharing/grants/g1"}));
  EXPECT_EQ(service.count_of("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project"), 0u);
}

TEST_F(RevokeGrant, AnAdvanceThatFailsAfterTheDeleteSaysAccessWasRevokedButTheKeyWasNotAdvanced) {
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(500, "down"));
  const auto outcome = revoked("g1");
  ASSERT_FALSE(outcome);
  const std::string text = outcome.error().display();
  EXPECT_NE(text.find("access was revoked (grant g1 is deleted) but the key of project p1 was NOT advanced"),
            std::string::npos)
      << text;
  EXPECT_EQ(revoked("nope").error().display(), "refused: no grant nope you can see");
}

// The advance is noted before the delete and the note removed once it is made,
// so that a revocation stopped between the two is finished by revoking the
// same grant again, which then finds the note instead of the grant.
TEST_F(RevokeGrant, ARevocationStoppedAfterTheDeleteIsFinishedByRevokingTheSameGrantAgain) {
  const auto noted = [&] {
    return trust::find_pending_advance_of_grant(session, "me@example.com", "g1").value();
  };
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(500, "down"));
  ASSERT_FALSE(revoked("g1"));
  ASSERT_TRUE(noted());
  EXPECT_EQ(noted()->from_epoch, 4);

  grants.erase(0);  // the service deleted g1
  answer();
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(204));
  const auto finished = revoked("g1");
  ASSERT_TRUE(finished) << finished.error().display();
  EXPECT_EQ(finished->value().at("keyEpoch"), 5);
  EXPECT_EQ(finished->value().at("rotated"), true);
  const auto body = service.body_of("POST", "/api/sharing/resources/p1/advance-epoch");
  ASSERT_EQ(body.at("remainingMembers").size(), 1u);  // Mark's other grant g3 stays left out
  EXPECT_EQ(body.at("remainingMembers")[0].at("memberEmail"), "nia@korvella.example");
  EXPECT_FALSE(noted());
  EXPECT_EQ(revoked("g1").error().display(), "refused: no grant g1 you can see");
}

TEST_F(RevokeGrant, ADeleteWithoutAClearAnswerKeepsTheNoteAndARefusedOneRemovesIt) {
  const auto noted = [&] { return trust::find_pending_advance(session, "me@example.com", "p1").value(); };
  service.on("DELETE", "/api/sharing/grants/g1", reply(503, "busy"));
  auto outcome = revoked("g1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(
      outcome.error().display(),
      "refused: the revocation of grant g1 got no clear answer (api error 503: busy): the grant may already "
      "be "
      "deleted while the key of project p1 is not advanced yet; revoke the same grant again to finish (the "
      "advance is noted on this device)");
  EXPECT_TRUE(noted());

  service.on("DELETE", "/api/sharing/grants/g1", reply(403, "no"));
  outcome = revoked("g1");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "api error 403: no");
  EXPECT_FALSE(noted());
  EXPECT_EQ(service.count_of("POST", "/api/sharing/resources/p1/advance-epoch"), 0u);

  // Gone already: an earlier attempt deleted it and its answer was lost.
  service.on("DELETE", "/api/sharing/grants/g1", reply(404, "no grant g1"));
  outcome = revoked("g1");
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->value().at("keyEpoch"), 5);
  EXPECT_FALSE(noted());
}

// A preview makes the revocation's reads and stops where it would ask or
// write first: the next key's recipients, and nothing sent, pinned or noted
// as owed (the keys its reads opened are remembered, as any read's are).
TEST_F(RevokeGrant, APreviewNamesTheNextKeysRecipientsAndWritesNothingAnOwedAdvanceIncluded) {
  const auto kept = [&](const trust::TrustFile& file) {
    return std::filesystem::exists(config.path() / file.name);
  };
  const auto question = preview_revocation(session, "g1");
  ASSERT_TRUE(question) << question.error().display();
  EXPECT_TRUE(question->advances);
  EXPECT_EQ(question->new_epoch, 5);
  ASSERT_EQ(question->recipients.size(), 1u);
  EXPECT_EQ(question->recipients[0].email, "nia@korvella.example");
  EXPECT_TRUE(question->recipients[0].first_seen);
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(kept(trust::k_peer_keys_file));
  EXPECT_FALSE(kept(trust::k_pending_advances_file));
  const auto preview = revocation_preview("g1", "note", *question);
  EXPECT_EQ(preview.at("firstSeenRecipients"), nlohmann::json::array({"nia@korvella.example"}));
  EXPECT_EQ(preview.at("keyEpoch"), 5);

  // A leave advances nothing; an unknown grant is the revocation's refusal.
  const auto leave = preview_revocation(session, "g9");
  ASSERT_TRUE(leave);
  EXPECT_FALSE(leave->advances);
  EXPECT_FALSE(revocation_preview("g9", "note", *leave).contains("keyEpoch"));
  EXPECT_EQ(preview_revocation(session, "nope").error().display(), "refused: no grant nope you can see");

  // A revocation stopped after its delete owes an advance: that advance makes
  // the next key, and its preview sends it no more than the first did.
  service.on("POST", "/api/sharing/resources/p1/advance-epoch", reply(500, "down"));
  ASSERT_FALSE(revoked("g1"));
  grants.erase(0);
  answer();
  const std::size_t sent = writes().size();
  const auto owed = preview_revocation(session, "g1");
  ASSERT_TRUE(owed) << owed.error().display();
  EXPECT_TRUE(owed->advances);
  EXPECT_EQ(owed->new_epoch, 5);
  ASSERT_EQ(owed->recipients.size(), 1u);
  EXPECT_EQ(owed->recipients[0].email, "nia@korvella.example");
  EXPECT_EQ(writes().size(), sent);
  EXPECT_TRUE(trust::find_pending_advance_of_grant(session, "me@example.com", "g1").value());
}

// Task t1 of the shared project p1 ("Crew"), shared on its own with Mark (g5).
// The project's members reach the task's key through a wrap under the
// project's key of epoch 4, its newest: the new key goes through the same
// door, but only through a wrap that opens here to the task's newest key, only
// where the task's rekey route names the same project, and only as the
// project's owner. Answers that hide the door, or that disagree on it, stop
// the revocation before its delete; a door an earlier revocation lost (the
// task's newest key under no project, an older one under the project) is
// given back only where that is asked.
TEST_F(RevokeGrant, ATasksNewKeyKeepsItsProjectsDoorOnlyWhereItsNewestKeyIsWrappedAndItsRouteAgrees) {
  grants.push_back(grant_json("g5", "outgoing", "task", "mark"));
  tasks[0].update({{"resourceId", "t1"}, {"resourceKind", "Task"}, {"projectResourceId", "p1"}});
  answer();
  service.on_json(
      "GET", "/api/projects/",
      nlohmann::json::array({project_json(
          "p1", {{"encryptedContent", sealed_v3(R"({"name":"Crew"})", key_of(0xB4), "project:p1", 4)},
                 {"resourceId", "p1"}})}));
  service.on("POST", "/api/sharing/resources/t1/advance-epoch", reply(204));
  service.on("PUT", "/api/sharing/resources/p1/wraps", reply(204));
  const nlohmann::json owner_epochs = owner_epoch_list(me, 0, {{0, 0xB0}, {4, 0xB4}});
  const nlohmann::json lost = {{"projectId", "p1"},
                               {"projectName", "Crew"},
                               {"kept", false},
                               {"note",
                                "the project's members reach this task through the project's key, under "
                                "which only the project's owner "
                                "wraps a task's key: they lose the task from its new key on"}};
  const nlohmann::json kept = {
      {"projectId", "p1"}, {"projectName", "Crew"}, {"kept", true}, {"projectKeyEpoch", 4}};
  nlohmann::json restored = kept;
  restored["restored"] = true;
  const std::string hidden = "refused: a read hid the door of task t1 under its project's key (";
  struct Case {
    std::string_view what;
    std::string_view route_authority;  // t1: the route names no project
    std::uint8_t task_epochs;          // the task's own epochs, 0 up to this
    std::uint8_t wrapped_epoch;        // the epoch of the task's key the listed wrap holds
    std::uint8_t listed_under;         // the key the listed wrap of t1 is wrapped under
    bool owner;                        // this account's own copies of p1's key are served
    bool owner_copy;                   // p1's current owner copy is served
    bool asked;                        // a question is there to answer
    std::variant<std::nullopt_t, nlohmann::json, std::string>
        expected;  // no door, the door, the refusal's start
  };
  const Case cases[] = {
      {"a wrap that opens, the project's owner", "p1", 0, 0, 0xB4, true, true, true, kept},
      {"another's project", "p1", 0, 0, 0xB4, false, false, true, lost},
      {"a route that names the project, a wrap that does not open", "p1", 0, 0, 0xEE, true, true, true,
       hidden},
      {"a route that names no project, a wrap that does not open", "t1", 0, 0, 0xEE, true, true, true,
       std::nullopt},
      {"the owner's copy answered missing though the owner's copies open", "p1", 0, 0, 0xB4, true, false,
       true, hidden},
      {"a route that names another project", "p2", 0, 0, 0xB4, true, true, true,
       std::string(
           "refused: the door of task t1 is disputed: a wrap of its newest key (epoch 0) under the key of "
           "project Crew (p1) opens here, but its rekey route names project p2 as the authority over "
           "that key")},
      {"a door lost earlier, asked", "t1", 1, 0, 0xB4, true, true, true, restored},
      {"a door lost earlier, unasked", "t1", 1, 0, 0xB4, true, true, false,
       std::string(
           "refused: task t1 lost its door under the key of project Crew (p1) at an earlier revocation: "
           "its key of epoch 1 is wrapped under no project")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;  // each case advances the task on a machine of its own
    session.state_dir = dir.path();
    service.on_json("GET", "/api/sharing/resource-keys/t1/epochs?kind=Task",
                    owner_epoch_list(me, 0, {{0, 0xC0}, {c.task_epochs, 0xC1}}));
    service.on_json("GET", "/api/tasks/t1/rekey-route",
                    {{"canonicalResourceId", "t1"},
                     {"authorityResourceId", c.route_authority},
                     {"keyEpoch", c.task_epochs},
                     {"authorityKeyEpoch", 4},
                     {"usesProjectKeyDirectly", false},
                     {"isPrivate", false},
                     {"invalid", false}});
    const nlohmann::json wrap = {
        {"childResourceId", "t1"},
        {"wrappedChildKey", child_wrap(key_of(c.wrapped_epoch == 0 ? 0xC0 : 0xC1), key_of(c.listed_under),
                                       "t1", "p1", 4, c.wrapped_epoch)},
        {"parentKeyEpoch", 4},
        {"childKeyEpoch", c.wrapped_epoch}};
    service.on_json("GET", "/api/sharing/resources/p1/wraps", {{"wraps", {wrap}}});
    if (c.owner) {
      service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", owner_epochs);
    } else {
      // Crew is another's: its key reaches this account through its grant (g9).
      service.on("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", reply(404, "{}"));
      grants[3]["memberUserId"] = "member";
      answer();
      service.on_json("GET", "/api/sharing/grants/g9/sealed",
                      sealed_grant_json(key_of(0xB4), "p1", me, nia, 4, 4));
    }
    if (c.owner_copy) {
      service.on_json("GET", "/api/sharing/resource-keys/p1?kind=Project",
                      {{"keyEpoch", 4}, {"wrappedRkDek", owner_copy(key_of(0xB4), me.dek)}});
    } else {
      service.on("GET", "/api/sharing/resource-keys/p1?kind=Project", reply(404, "{}"));
    }
    const std::size_t sent = writes().size();
    std::vector<RevocationQuestion> asked;
    ConfirmRevocation confirm;
    if (c.asked) {
      confirm = [&](const RevocationQuestion& question) -> Result<bool> {
        asked.push_back(question);
        return true;
      };
    }
    const auto outcome = revoke_grant(session, "g5", confirm);
    if (const auto* refusal = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().display().substr(0, refusal->size()), *refusal) << outcome.error().display();
      EXPECT_NE(outcome.error().display().find("grant g5 was not deleted"), std::string::npos);
      EXPECT_EQ(writes().size(), sent);  // nothing deleted, nothing advanced
      continue;
    }
    ASSERT_TRUE(outcome && *outcome) << (outcome ? "declined" : outcome.error().display());
    const auto& result = (*outcome)->value();
    const auto* door = std::get_if<nlohmann::json>(&c.expected);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].project_door.has_value(), door != nullptr);
    EXPECT_EQ(result.contains("projectDoor"), door != nullptr);
    if (door) {
      EXPECT_EQ(result.at("projectDoor"), *door);
    }
    const bool wrapped = door && door->at("kept") == true;
    const bool restored = wrapped && door->contains("restored");
    // The delete, the advance and the wrap; a door lost earlier given back first.
    ASSERT_EQ(writes().size() - sent, restored ? 4u : wrapped ? 3u : 2u);
    if (!wrapped) continue;
    EXPECT_EQ(asked[0].project_door->project_epoch, 4);
    EXPECT_EQ(asked[0].project_door->restores, restored);
    if (restored) {
      EXPECT_EQ(writes()[sent], "PUT /api/sharing/resources/p1/wraps");
      std::vector<std::string> wrap_bodies;
      for (const auto& request : service.requests())
        if (request.method == "PUT" && request.target == "/api/sharing/resources/p1/wraps")
          wrap_bodies.push_back(request.body);
      ASSERT_GE(wrap_bodies.size(), 2u);
      const auto given_back = nlohmann::json::parse(wrap_bodies[wrap_bodies.size() - 2]);
      ASSERT_EQ(given_back.at("items").size(), 1u);  // the epoch under no project, 1
      const auto& lost = given_back.at("items")[0];
      EXPECT_EQ(std::tuple(lost.at("parentKeyEpoch"), lost.at("childKeyEpoch")), std::tuple(4, 1));
      const auto opened =
          crypto::unwrap_key(lost.at("wrappedChildKey").get<std::string>(), key_of(0xB4), "t1", "p1", 4, 1);
      ASSERT_TRUE(opened);
      EXPECT_EQ(key_text(*opened), key_text(key_of(0xC1)));
    }
    const auto advance = service.body_of("POST", "/api/sharing/resources/t1/advance-epoch");
    const auto new_key = open_owner_key(advance.at("ownerWrappedRkDek").get<std::string>(), me.dek);
    ASSERT_TRUE(new_key);
    const auto body = service.body_of("PUT", "/api/sharing/resources/p1/wraps");
    ASSERT_EQ(body.at("items").size(), 1u);
    const auto& item = body.at("items")[0];
    const std::uint8_t new_epoch = c.task_epochs + 1;
    EXPECT_EQ(std::tuple(item.at("childResourceId"), item.at("parentKeyEpoch"), item.at("childKeyEpoch")),
              std::tuple("t1", 4, new_epoch));
    const auto unwrapped = crypto::unwrap_key(item.at("wrappedChildKey").get<std::string>(), key_of(0xB4),
                                              "t1", "p1", 4, new_epoch);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(key_text(*unwrapped), key_text(*new_key));
  }
}

TEST(LiveRoster, OnlyOutgoingLiveGrantsOfTheResourceAndKindCountAndTheExcludedMemberIsLeftOut) {
  std::vector<records::ShareGrant> grants(5);
  const char* ids[] = {"a", "b", "c", "d", "e"};
  for (std::size_t i = 0; i < grants.size(); ++i) {
    grants[i].id = ids[i];
    grants[i].resource_id = "p1";
    grants[i].resource_kind = "project";
    grants[i].direction = "outgoing";
    grants[i].status = "accepted";
    grants[i].member_type = "user";
    grants[i].member_user_id = std::string("u-") + ids[i];
    grants[i].member_email = std::string(ids[i]) + "@x";
  }
  grants[1].status = "Accepted";      // not exactly "accepted"
  grants[2].resource_kind = "task";   // another kind
  grants[3].direction = "incoming";   // not this account's grant
  grants[4].status = "pending";
  auto live = check_live_roster(grants, "p1", "project", std::nullopt);
  ASSERT_TRUE(live);
  ASSERT_EQ(live->size(), 2u);
  EXPECT_EQ((*live)[0]->id, "a");
  EXPECT_EQ((*live)[1]->id, "e");
  live = check_live_roster(grants, "p1", "project", ExcludedMember{"user", "u-e"});
  ASSERT_EQ(live->size(), 1u);
  grants[0].member_email.reset();
  grants[4].member_type = "agent";  // the type check runs over every grant first
  EXPECT_EQ(check_live_roster(grants, "p1", "project", std::nullopt).error().display(),
            "refused: live grant e is not a human recipient; refusing to advance a partial roster");
  grants[4].member_type = "user";
  EXPECT_EQ(check_live_roster(grants, "p1", "project", std::nullopt).error().display(),
            "refused: live human grant a has no email; refusing to advance a partial roster");
}

}  // namespace
}  // namespace korvella::core::sharing
