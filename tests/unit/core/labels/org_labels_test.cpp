/*
 * Checks how organization labels are listed, created, renamed and deleted when their content is
 * sealed with keys that change by epoch. The fixture gives the account the keys of epochs 1 and 2,
 * serves a catalogue that each test can fill, and answers writes with the sealed content they
 * carried. Reading picks the key by the epoch of the entry, while writing seals at the
 * organization's current epoch; a rename also seals a copy for each of the organization's projects
 * that holds the label. Request counts show how often the keys are fetched and that refusals and
 * previews write nothing.
 */
#include "core/labels/org_labels.hpp"

#include <gtest/gtest.h>

#include "crypto/org_keys.hpp"
#include "records/org_content.hpp"
#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::labels {
namespace {

using namespace testing;

// The organization's private keys: epoch 1 (older) and 2 (current).
constexpr std::uint8_t k_old_key = 0x01;
constexpr std::uint8_t k_current_key = 0x02;

// Content is sealed with a key derived from the organization's private key, not with that key
// itself. The fill given here must therefore match the one served as the private key for the same
// epoch.
SecretBytes content_key(std::uint8_t fill) { return *crypto::derive_org_content_key(key_of(fill)); }

// The epoch written into the blob is separate from the orgKeyEpoch of the record around it, so a
// test can make the two disagree.
std::string catalogue_sealed(std::string_view json, std::uint8_t fill, std::string_view label_id, std::uint8_t epoch) {
  return sealed_v3(json, content_key(fill), "orglabel:o1:" + std::string(label_id), epoch);
}

// The epoch is an int here, so a record can name one that does not fit in a byte. Null content
// leaves the field out instead of sending a null.
nlohmann::json org_label_json(std::string_view id, int epoch, const nlohmann::json& content) {
  nlohmann::json label = {{"id", id}, {"orgId", "o1"}, {"orgKeyEpoch", epoch}, {"taskCount", 4}, {"projectionCount", 1}};
  if (!content.is_null()) label["encryptedContent"] = content;
  return label;
}

struct OrgLabels : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  // Built from the service and the account, so it has to be declared after both: members are
  // initialized in declaration order.
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  // The handler captures the fixture and reads this on each request, so a test may assign it after
  // SetUp and change it between two calls.
  nlohmann::json catalogue = nlohmann::json::array();

  void SetUp() override {
    serve_no_grants(service);
    serve_org(service, me, org_json("o1", 2), {{1, k_old_key}, {2, k_current_key}});
    service.on("GET", "/api/orgs/o1/labels", [this](const ReceivedRequest&) { return reply(200, catalogue.dump()); });
    // The service answers a write with the entry as stored.
    auto answer = [](std::string id) {
      // A create is answered with the id from its body, an update with the id captured for its
      // path. The epoch goes back with the content, since the answer can only be opened with the
      // key of that epoch.
      return [id](const ReceivedRequest& r) {
        const auto body = nlohmann::json::parse(r.body);
        return reply(200,
                     org_label_json(body.value("id", id), body.at("orgKeyEpoch"), body.at("encryptedContent")).dump());
      };
    };
    service.on("POST", "/api/orgs/o1/labels", answer(""));
    service.on("PUT", "/api/orgs/o1/labels/l1", answer("l1"));
    // With no projects by default, a rename has no copies to seal unless a test registers its own
    // list.
    service.on_json("GET", "/api/projects/", nlohmann::json::array());
  }

  // Counts fetches of the key grants, which lets tests require that one operation reads them once,
  // or not at all.
  std::size_t key_reads() const { return service.count_of("GET", "/api/orgs/o1/key-grants"); }
};

TEST_F(OrgLabels, EntriesOpenWithTheKeyOfTheEpochTheyCarry) {
  // The entry "lost" names epoch 0, for which no key is held, and "moved" names epoch 2 around a
  // blob sealed at epoch 1. The entry "wild" names 300, which cut down to a byte would be 300 -
  // 256 = 44, exactly the epoch in its blob, so a check made after narrowing would wrongly see the
  // two agree.
  catalogue = {org_label_json("cur", 2, catalogue_sealed(R"({"name":"Now","color":"red"})", k_current_key, "cur", 2)),
               org_label_json("old", 1, catalogue_sealed(R"({"name":"Before"})", k_old_key, "old", 1)),
               org_label_json("lost", 0, catalogue_sealed(R"({"name":"x"})", 0x07, "lost", 0)),
               org_label_json("moved", 2, catalogue_sealed(R"({"name":"x"})", k_old_key, "moved", 1)),
               org_label_json("wild", 300, catalogue_sealed(R"({"name":"x"})", k_current_key, "wild", 44)),
               org_label_json("empty", 2, nullptr)};
  const auto views = list_org_labels(session, "o1");
  ASSERT_TRUE(views) << views.error().display();
  // Entries that cannot be opened still count: they are listed with a marker, not dropped.
  ASSERT_EQ(views->size(), 6u);
  EXPECT_EQ((*views)[0], nlohmann::json({{"id", "cur"},
                                         {"orgId", "o1"},
                                         {"scope", "organization"},
                                         {"name", "Now"},
                                         {"color", "red"},
                                         {"taskCount", 4},
                                         {"projectionCount", 1},
                                         {"orgKeyEpoch", 2},
                                         {"__undecryptable", nlohmann::json::array()}}));
  EXPECT_EQ((*views)[1].at("name"), "Before");
  // No key for the epoch, a blob whose epoch is not the one the record names,
  // an epoch outside 0..255: not opened, and marked.
  for (int i : {2, 3, 4}) {
    EXPECT_TRUE((*views)[i].at("name").is_null()) << i;
    EXPECT_EQ((*views)[i].at("__undecryptable"), nlohmann::json({"name"})) << i;
  }
  // Nothing sealed: nothing to open, and the marker is there, empty.
  EXPECT_TRUE((*views)[5].at("name").is_null());
  // The empty array tells a label that has no content apart from one whose content failed to open,
  // which lists "name" here.
  EXPECT_EQ((*views)[5].at("__undecryptable"), nlohmann::json::array());
}

TEST_F(OrgLabels, AMemberWithoutTheKeyIsRefusedExceptForDeleting) {
  // The organization is at epoch 2 but the account now holds only the key of epoch 1. An older key
  // could still open old entries, yet it is not enough even for listing.
  serve_org(service, me, org_json("o1", 2), {{1, k_old_key}});  // only an older grant
  const std::string refusal = "refused: this account holds no current organization key; only an admin can run this";
  EXPECT_EQ(list_org_labels(session, "o1").error().display(), refusal);
  EXPECT_EQ(create_org_label(session, me.dek, "o1", SecretString("n")).error().display(), refusal);
  EXPECT_EQ(update_org_label(session, me.dek, "o1", "l1", SecretString("n"), true).error().display(), refusal);
  // This preview reads the catalogue and so needs the key, which is why it is refused here
  // although a plain rename preview sends no request at all.
  EXPECT_EQ(update_org_label(session, me.dek, "o1", "l1", SecretString("n"), false,
                             OrgLabelPreview::after_catalogue_read)
                .error()
                .display(),
            refusal);
  EXPECT_EQ(service.count_of("POST", "/api/orgs/o1/labels") + service.count_of("PUT", "/api/orgs/o1/labels/l1"), 0u);

  service.on("DELETE", "/api/orgs/o1/labels/l1", reply(204));
  const auto before = key_reads();
  const auto deleted = delete_org_label(session, "o1", "l1", true);
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_EQ(deleted->value(), nlohmann::json({{"deleted", true}, {"orgId", "o1"}, {"id", "l1"}}));
  // Deleting seals and opens nothing, so it must work without a key and must not fetch the grants.
  EXPECT_EQ(key_reads(), before);
}

TEST_F(OrgLabels, CreateSealsAtTheCurrentEpochAndOpensTheAnswerWithTheKeyAlreadyOpen) {
  const auto outcome = create_org_label(session, me.dek, "o1", SecretString("Blocked"));
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = service.body_of("POST", "/api/orgs/o1/labels");
  const std::string id = body.at("id");
  EXPECT_EQ(body.at("orgKeyEpoch"), 2);
  EXPECT_EQ(body.at("projections"), nlohmann::json::array());
  // The pair is read from the blob: scheme 3, epoch 2. It has to agree with the orgKeyEpoch sent
  // beside it.
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 2));
  EXPECT_EQ(records::open_org_label(body.at("encryptedContent").get<std::string>(), content_key(k_current_key), "o1",
                                    id, 2)
                ->name.view(),
            "Blocked");
  // The parsed object sorts its keys, so the order in which the fields were written can only be
  // checked in the raw text.
  const auto raw = service.requests().back().body;
  EXPECT_LT(raw.find("\"projections\""), raw.find("\"id\""));
  EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Applied);
  EXPECT_EQ(outcome->value().at("name"), "Blocked");
  EXPECT_EQ(outcome->value().at("id"), id);
  // The same opened key seals the request and opens the answer; a second read would mean that it
  // was fetched again for the answer.
  EXPECT_EQ(key_reads(), 1u);
  EXPECT_EQ(service.count_of("GET", "/api/projects/"), 0u);  // no projection is made
}

TEST_F(OrgLabels, AnEpochOutsideTheByteRangeIsRefusedBeforeSealing) {
  // The account does hold a key for epoch 300, so a missing key cannot be the reason for the
  // refusal; only the range check can.
  serve_org(service, me, org_json("o1", 300), {{300, k_current_key}});
  const auto outcome = create_org_label(session, me.dek, "o1", SecretString("x"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "refused: organization key epoch 300 is outside the supported 0..255 range");
  EXPECT_EQ(service.count_of("POST", "/api/orgs/o1/labels"), 0u);
}

TEST_F(OrgLabels, RenameKeepsColourAndDescriptionAndResealsEveryProjection) {
  // Sealed under the older key: it opens at its own epoch and is re-sealed at the current one.
  catalogue = {org_label_json(
      "l1", 1, catalogue_sealed(R"({"name":"old","color":"red","description":"kept"})", k_old_key, "l1", 1))};
  // Only pa should get a projection: pb belongs to o1 but holds another label, pc belongs to
  // another organization and the last project to none.
  service.on_json("GET", "/api/projects/",
                  {project_json("pa", {{"orgId", "o1"}, {"resourceId", "pa"}}),
                   project_json("pb", {{"orgId", "o1"}, {"resourceId", "pb"}}),
                   project_json("pc", {{"orgId", "o9"}, {"resourceId", "pc"}}), project_json("mine")});
  service.on_json("GET", "/api/projects/pa/labels?includeHistory=true",
                  {{{"id", "l1"}, {"projectId", "pa"}, {"keyEpoch", 0}}});
  service.on_json("GET", "/api/projects/pb/labels?includeHistory=true",
                  {{{"id", "other"}, {"projectId", "pb"}, {"keyEpoch", 0}}});
  // The stored projection is at epoch 0 while keys up to epoch 3 are served. The new copy must use
  // epoch 3, hence the fill 0x33 below.
  serve_owner_project_keys(service, me, "pa", {{0, 0x30}, {1, 0x31}, {2, 0x32}, {3, 0x33}});

  const auto outcome = update_org_label(session, me.dek, "o1", "l1", SecretString("new"), true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = service.body_of("PUT", "/api/orgs/o1/labels/l1");
  EXPECT_FALSE(body.contains("id"));
  EXPECT_EQ(body.at("orgKeyEpoch"), 2);
  EXPECT_EQ(opened(body.at("encryptedContent"), content_key(k_current_key), "orglabel:o1:l1"),
            R"({"name":"new","color":"red","description":"kept"})");
  ASSERT_EQ(body.at("projections").size(), 1u);
  const auto& projection = body.at("projections")[0];
  EXPECT_EQ(projection.at("projectId"), "pa");
  EXPECT_EQ(projection.at("keyEpoch"), 3);
  // The binding names the organization, the project and the label, so a projection opens only in
  // the place it was sealed for.
  EXPECT_EQ(opened(projection.at("encryptedContent"), key_of(0x33), "orglabelprojection:o1:pa:l1"),
            R"({"name":"new","color":"red","description":"kept"})");
  // Projects of other organizations are filtered out before their labels are requested.
  EXPECT_EQ(service.count_of("GET", "/api/projects/pc/labels?includeHistory=true"), 0u);
  EXPECT_EQ(outcome->value().at("name"), "new");
  EXPECT_EQ(outcome->value().at("orgKeyEpoch"), 2);
  EXPECT_EQ(key_reads(), 1u);
}

TEST_F(OrgLabels, RenameRefusesAnEntryNoHeldKeyOpensAndAProjectWithoutAResource) {
  catalogue = {org_label_json("l1", 0, catalogue_sealed(R"({"name":"old"})", 0x07, "l1", 0))};
  auto outcome = update_org_label(session, me.dek, "o1", "l1", SecretString("new"), true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "refused: organization label l1 does not open with the organization keys this account holds; refusing "
            "to rename it over a colour and description it could not read");

  // An entry without content has no colour or description to lose, so the rename passes the first
  // check and goes on to the projects.
  catalogue = {org_label_json("l1", 2, nullptr)};
  service.on_json("GET", "/api/projects/", nlohmann::json::array({project_json("pa", {{"orgId", "o1"}})}));
  service.on_json("GET", "/api/projects/pa/labels?includeHistory=true",
                  {{{"id", "l1"}, {"projectId", "pa"}, {"keyEpoch", 0}}});
  outcome = update_org_label(session, me.dek, "o1", "l1", SecretString("new"), true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(), "refused: organization project pa has no project resource key");
  // The projections are prepared before the PUT, so one project that cannot be sealed for stops
  // the whole rename and the catalogue entry stays as it was.
  EXPECT_EQ(service.count_of("PUT", "/api/orgs/o1/labels/l1"), 0u);
}

TEST_F(OrgLabels, ARenamePreviewAfterTheCatalogueReadsItWithTheKeyAndWritesNothing) {
  catalogue = {org_label_json("l1", 2, catalogue_sealed(R"({"name":"old"})", k_current_key, "l1", 2))};
  const auto rename = update_org_label(session, me.dek, "o1", "l1", SecretString("new"), false,
                                       OrgLabelPreview::after_catalogue_read);
  ASSERT_TRUE(rename) << rename.error().display();
  EXPECT_EQ(rename->action(), "update_organization_label");
  EXPECT_EQ(rename->value(),
            nlohmann::json({{"orgId", "o1"}, {"id", "l1"}, {"proposed", {{"name", "new"}}}}));
  EXPECT_EQ(key_reads(), 1u);
  EXPECT_EQ(service.count_of("GET", "/api/orgs/o1/labels"), 1u);
  // The preview stops after the catalogue: it neither looks for projects to reseal nor writes.
  EXPECT_EQ(service.count_of("GET", "/api/projects/") + service.count_of("PUT", "/api/orgs/o1/labels/l1"),
            0u);
}

TEST_F(OrgLabels, PreviewsSendNothing) {
  const auto rename = update_org_label(session, me.dek, "o1", "l1", SecretString("new"), false);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->action(), "update_organization_label");
  EXPECT_EQ(rename->value(), nlohmann::json({{"orgId", "o1"}, {"id", "l1"}, {"proposed", {{"name", "new"}}}}));
  const auto remove = delete_org_label(session, "o1", "l1", false);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->action(), "delete_organization_label");
  EXPECT_EQ(remove->value(), nlohmann::json({{"orgId", "o1"}, {"id", "l1"}}));
  // Checked after both previews, so neither fetched the keys, the catalogue or anything else.
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace korvella::core::labels
