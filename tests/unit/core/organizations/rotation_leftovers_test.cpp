/*
 * Checks the look back after a rotation of an organization's keys: who was sealed a new key but
 * had left by the end, and which command finishes each case. The fixture plays the service with
 * canned answers, and recipients_removed_meanwhile weighs them against the recipient roster, the
 * members planned at the start, the admins and the per-project result rows. Its list then goes to
 * removed_recipients_refusal for the message. A member list that cannot be read takes another
 * path, through members_unread_at_the_end, so that not knowing is never mistaken for nobody having
 * left.
 */
#include "core/organizations/rotation_leftovers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::organizations {
namespace {

using namespace testing;
using json = nlohmann::json;

records::OrganizationMember org_member(std::string id, std::string role = "member") {
  records::OrganizationMember member;
  member.member_user_id = std::move(id);
  member.role = std::move(role);
  member.status = "active";
  return member;
}

json members_json(std::initializer_list<std::string_view> ids) {
  // The explicit array makes an empty list of ids come out as [] and not as null.
  json members = json::array();
  for (const auto id : ids)
    members.push_back({{"memberUserId", id}, {"displayName", id}, {"role", "member"}, {"status", "active"}});
  return {{"members", members}};
}

struct RecipientsRemovedMeanwhile : ::testing::Test {
  FakeService service;
  TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
  OrgRekeyRoster roster;
  std::vector<records::OrganizationMember> planned = {
      org_member("u-me", "admin"), org_member("u-adm", "admin"), org_member("u-vic"), org_member("u-tess")};
  // These point into planned, so planned has to be declared before this field and must not grow
  // while a test runs.
  std::vector<const records::OrganizationMember*> admins = {&planned[0], &planned[1]};
  // Roadmap was advanced to epoch 3 for all three; the Plans were not advanced.
  json rows = {{{"projectId", "p1"}, {"epochAdvanced", 3}, {"resealedTo", {"vic@x", "otto@x", "Tess@x"}}},
               {{"projectId", "p2"}, {"epochAdvanced", nullptr}, {"resealedTo", {"tess@x"}}}};

  void SetUp() override {
    for (const auto* name : {"vic", "otto", "tess"}) {
      // The account at an index belongs to the address at the same index, so both lists are filled
      // in one pass. The p1 row spells one address Tess@x, which must still lead to u-tess.
      roster.recipients.push_back({std::string(name) + "@x", "fp", false, false});
      roster.recipient_accounts.push_back(std::string("u-") + name);
    }
    // Of the planned members only u-me is still listed. u-otto is a recipient too and is missing
    // here, but was never planned, so that absence must not count as leaving.
    service.on_json("GET", "/api/orgs/o1/members", members_json({"u-me", "u-otto-is-no-member"}));
    // The only live grant belongs to vic, which is what sets vic's remedy apart from tess's.
    service.on_json("GET", "/api/sharing/grants",
                    {{"grants",
                      {{{"id", "g1"},
                        {"resourceId", "p1"},
                        {"resourceKind", "project"},
                        {"status", "accepted"},
                        {"direction", "outgoing"},
                        {"memberType", "user"},
                        {"memberEmail", "vic@x"},
                        {"memberUserId", "u-vic"}}}}});
  }

  // Lists the epochs from 0 up to and including the given one: 3 yields four entries, and the
  // newest then equals the epochAdvanced of the p1 row.
  void project_newest(int epoch) {
    json epochs = json::array();
    for (int e = 0; e <= epoch; ++e) epochs.push_back({{"keyEpoch", e}, {"wrappedRkDek", "AAAA"}});
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", {{"epochs", epochs}});
  }
};

// Who left while keys went to them, each with what finishes it: a live grant
// is the removal's to finish; without one, a project still at the epoch sealed
// to them is the next rotation's, as is the organization key of an admin. An
// outsider the project was shared with, and a project not advanced, name
// nobody.
TEST_F(RecipientsRemovedMeanwhile, EachLeaverWithWhatFinishesTheirRemoval) {
  project_newest(3);
  // u-adm stands in no row and is found through admins, hence the null email below. Tess has no
  // grant, and p1 is still at epoch 3, the one sealed to her address, so only another rotation
  // helps.
  const auto removed = recipients_removed_meanwhile(session, "o1", roster, planned, admins, rows);
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_EQ(
      removed_recipients_view(*removed),
      json({{{"userId", "u-adm"},
             {"email", nullptr},
             {"finish", "`korvella org rotate-key o1` replaces the organization key sealed to them"}},
            {{"userId", "u-vic"},
             {"email", "vic@x"},
             {"finish", "`korvella org member rm o1 u-vic` finishes their removal"}},
            {{"userId", "u-tess"},
             {"email", "Tess@x"},
             {"finish", "`korvella org rotate-key o1` re-keys project p1 past the key sealed to them"}}}));
  // The refusal joins the same entries with semicolons. Someone with an address is named by
  // address and id, an admin without one by id alone.
  EXPECT_EQ(
      removed_recipients_refusal("o1", *removed)->display(),
      "refused: this rotation sealed new keys to people who are no longer a member of organization o1 when "
      "it ended; admin u-adm: `korvella org rotate-key o1` replaces the organization key sealed to them; "
      "vic@x (u-vic): `korvella org member rm o1 u-vic` finishes their removal; Tess@x (u-tess): `korvella "
      "org rotate-key o1` re-keys project p1 past the key sealed to them");

  // A removal that advanced Roadmap since left Tess behind; everyone still a member names nobody.
  project_newest(4);
  // Epoch 4 is past the 3 in the row, so tess drops out, and the empty admin list drops u-adm. Vic
  // stays because the grant is still live, whatever the epoch.
  const auto moved_on = recipients_removed_meanwhile(session, "o1", roster, planned, {}, rows);
  ASSERT_TRUE(moved_on);
  ASSERT_EQ(moved_on->size(), 1u);
  EXPECT_EQ((*moved_on)[0].user_id, "u-vic");
  service.on_json("GET", "/api/orgs/o1/members", members_json({"u-me", "u-adm", "u-vic", "u-tess"}));
  const auto nobody = recipients_removed_meanwhile(session, "o1", roster, planned, admins, rows);
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(nobody->empty());
  // An empty list gives no refusal at all, so a caller can test the result directly.
  EXPECT_FALSE(removed_recipients_refusal("o1", *nobody));
}

TEST_F(RecipientsRemovedMeanwhile, MembersThatCannotBeReadAreNoAnswer) {
  // Takes the place of the member list that SetUp registered for the same route.
  service.on("GET", "/api/orgs/o1/members", reply(503, "members down"));
  const auto removed = recipients_removed_meanwhile(session, "o1", roster, planned, admins, rows);
  // The failure has to come back as an error; an empty list would read as nobody having left.
  ASSERT_FALSE(removed);
  EXPECT_EQ(
      members_unread_at_the_end("o1", removed.error()).display(),
      "refused: the organization's members could not be read once more after the re-keys (api error 503: "
      "members down), so whether someone removed meanwhile was sealed a new key is not known; `korvella org "
      "member list o1` shows the members, and for anyone under \"resealedTo\" who is no longer one, "
      "`korvella org member rm o1 <user id>` finishes their removal");
}

}  // namespace
}  // namespace korvella::core::organizations
