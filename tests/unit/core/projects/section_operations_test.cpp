/*
 * Tests the operations on a project's sections: list, add, rename, reorder and remove. A write
 * replaces the whole catalogue in one PUT, so the tests check that entries which are not being
 * changed go back exactly as stored, along with the catalogue hash and key epoch they were read
 * at. The fake answers from the fixture's project and state, which tests alter before calling an
 * operation; its PUT handler does not write to state, so a later call in the same test sees the
 * original sections again. Previews go through the key checks too but send no PUT.
 */
#include "core/projects/section_operations.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

constexpr std::string_view k_sections = "/api/projects/p1/sections";

struct Sections : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  nlohmann::json project = project_json("p1");
  nlohmann::json state;

  void SetUp() override {
    serve_no_grants(service);
    state = {{"projectId", "p1"},
             {"catalogHash", "hash-7"},
             {"sections",
              {{{"id", "s1"}, {"encryptedContent", sealed_v2(R"({"name":"To do"})", me.dek, "section:s1")}},
               {{"id", "s2"}, {"encryptedContent", sealed_v2(R"({"name":"Done"})", me.dek, "section:s2")}}}}};
    // The handler reads project through this at each request, so a change made after SetUp shows
    // in the next listing.
    service.on("GET", "/api/projects/", [this](const ReceivedRequest&) {
      return reply(200, nlohmann::json::array({project}).dump());
    });
    service.on("GET", k_sections, [this](const ReceivedRequest&) { return reply(200, state.dump()); });
    // The service takes the catalogue and answers with it.
    service.on("PUT", k_sections, [](const ReceivedRequest& r) {
      const auto body = nlohmann::json::parse(r.body);
      auto removed = nlohmann::json::array();
      // Two tasks are reported for each removed section whatever the request holds, so a taskCount
      // of 2 in an applied outcome is the service's figure.
      for (const auto& item : body.at("removedSections"))
        removed.push_back({{"sectionId", item.at("sectionId")}, {"moveToSectionId", item.at("moveToSectionId")}, {"taskCount", 2}});
      return reply(200, nlohmann::json({{"projectId", "p1"},
                                        {"sections", body.at("sections")},
                                        {"reassignedTaskCount", removed.empty() ? 0 : 2},
                                        {"removedSections", removed}})
                            .dump());
    });
  }

  nlohmann::json sent() const { return service.body_of("PUT", k_sections); }
  std::size_t writes() const { return service.count_of("PUT", k_sections); }

  // A project whose key, at the epochs given, this account owns.
  void share(std::optional<int> catalogue_epoch, const std::map<std::uint8_t, std::uint8_t>& epochs) {
    project["resourceId"] = "p1";
    // Without a value the catalogue carries no epoch at all, which for a shared project is an
    // error case.
    if (catalogue_epoch) state["currentKeyEpoch"] = *catalogue_epoch;
    // The map leads from an epoch to the seed of its key, as in {3, 0x43} for epoch 3 under
    // key_of(0x43).
    serve_owner_project_keys(service, me, "p1", epochs);
  }
};

TEST_F(Sections, APrivateAddSealsUnderTheDataKeyAndSendsTheOldEntriesUntouched) {
  const auto old_entries = state.at("sections");
  const auto outcome = add_project_section(session, me.dek, "p1", SecretString("  Doing \t"), true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const auto body = sent();
  EXPECT_EQ(body.at("expectedCatalogHash"), "hash-7");
  // Sent as null rather than left out: a private project has no key epoch, and at() would throw on
  // a missing member.
  EXPECT_TRUE(body.at("expectedKeyEpoch").is_null());
  EXPECT_EQ(body.at("removedSections"), nlohmann::json::array());
  EXPECT_EQ(body.at("operationId").get<std::string>().size(), 36u);
  ASSERT_EQ(body.at("sections").size(), 3u);
  EXPECT_EQ(body.at("sections")[0], old_entries[0]);
  EXPECT_EQ(body.at("sections")[1], old_entries[1]);
  const std::string id = body.at("sections")[2].at("id");
  EXPECT_EQ(opened(body.at("sections")[2].at("encryptedContent"), me.dek, "section:" + id), R"({"name":"Doing"})");
  EXPECT_EQ(scheme_and_epoch(body.at("sections")[2].at("encryptedContent")), std::make_pair(2, 0));
  const auto raw = service.requests().back().body;
  // Position 0 means that operationId opens the document. Parsed objects are sorted by key, so the
  // order can only be seen in the raw text.
  EXPECT_EQ(raw.find("{\"operationId\""), 0u);
  EXPECT_LT(raw.find("\"expectedKeyEpoch\""), raw.find("\"sections\""));

  // sortOrder is the position in the catalogue, and names come back opened; the new section is
  // last, at 2.
  EXPECT_EQ(outcome->value(), nlohmann::json({{"projectId", "p1"},
                                              {"sections",
                                               {{{"id", "s1"}, {"name", "To do"}, {"sortOrder", 0}},
                                                {{"id", "s2"}, {"name", "Done"}, {"sortOrder", 1}},
                                                {{"id", id}, {"name", "Doing"}, {"sortOrder", 2}}}},
                                              {"reassignedTaskCount", 0},
                                              {"removedSections", nlohmann::json::array()}}));
}

TEST_F(Sections, ThePreviewOfAnAddMakesNoWrite) {
  const auto outcome = add_project_section(session, me.dek, "p1", SecretString("Doing"), false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->action(), "add_project_section");
  EXPECT_EQ(outcome->value().at("currentSectionCount"), 2);
  EXPECT_EQ(outcome->value().at("shared"), false);
  EXPECT_EQ(outcome->value().at("section").at("name"), "Doing");
  EXPECT_EQ(writes(), 0u);
}

TEST_F(Sections, ASharedProjectSealsAtExactlyTheCatalogueEpoch) {
  // The account holds a newer key, epoch 4, but the catalogue is at 3. Sealing must take 3 and not
  // the latest, hence key_of(0x43) and the pair of scheme 3 and epoch 3 below.
  share(3, {{0, 0x40}, {1, 0x41}, {2, 0x42}, {3, 0x43}, {4, 0x44}});
  ASSERT_TRUE(add_project_section(session, me.dek, "p1", SecretString("Review"), true));
  const auto body = sent();
  EXPECT_EQ(body.at("expectedKeyEpoch"), 3);
  const auto& added = body.at("sections")[2];
  EXPECT_EQ(scheme_and_epoch(added.at("encryptedContent")), std::make_pair(3, 3));
  EXPECT_EQ(opened(added.at("encryptedContent"), key_of(0x43), "section:" + added.at("id").get<std::string>()),
            R"({"name":"Review"})");
}

TEST_F(Sections, KeyStepRefusalsHoldForPreviewsAndComeBeforeTheNameCheck) {
  struct Case {
    std::function<void()> arrange;
    std::string error;
  };
  // The cases go from the project itself to its keys: an epoch on a private project, an
  // organization project without a pointer, a pointer to p9, no epoch, an epoch out of range, and
  // an epoch missing from the keyring. In the last one the catalogue asks for 3 while the keys
  // stop at 2. The value 256 is the first that does not fit the eight-bit epochs share() takes for
  // its keys; narrowed to eight bits it would pass for epoch 0.
  const Case cases[] = {
      {[&] { state["currentKeyEpoch"] = 0; }, "refused: private project p1 unexpectedly reports a shared key epoch"},
      {[&] { project["orgId"] = "o1"; },
       "refused: organization project p1 has no project resource pointer; refusing to seal section content under "
       "the personal key"},
      {[&] { share(1, {{1, 0x41}}); project["resourceId"] = "p9"; },
       "refused: project p1 points at a different project-key resource; refusing the section write"},
      {[&] { share(std::nullopt, {{1, 0x41}}); },
       "refused: project p1 has no valid authoritative project-key epoch"},
      {[&] { share(256, {{1, 0x41}}); }, "refused: project p1 has no valid authoritative project-key epoch"},
      {[&] { share(3, {{0, 0x40}, {1, 0x41}, {2, 0x42}}); },
       "refused: the recovered project keyring for p1 is stale: authoritative epoch 3 is unavailable"},
  };
  // Restored before each case, because arrange adds members such as orgId and resourceId that
  // would otherwise carry over to the next.
  const auto fresh_project = project;
  const auto fresh_state = state;
  for (const auto& c : cases) {
    project = fresh_project;
    state = fresh_state;
    c.arrange();
    for (const bool apply : {false, true}) {
      // The blank name would be refused as well, so getting the key error proves that the key step
      // runs first.
      const auto outcome = add_project_section(session, me.dek, "p1", SecretString("  "), apply);
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().display(), c.error);
    }
  }
  EXPECT_EQ(writes(), 0u);

  project = fresh_project;
  state = fresh_state;
  const auto blank = add_project_section(session, me.dek, "p1", SecretString(" \t "), true);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "configuration error: project section name must be non-empty");
}

TEST_F(Sections, RenameReplacesOnlyThatEntryEvenWhenItsNameDoesNotOpen) {
  // Sealed under a key other than the account's. A rename needs only the id, so the old name shows
  // as null and the write still goes through.
  state["sections"][1]["encryptedContent"] = sealed_v2(R"({"name":"x"})", key_of(0x99), "section:s2");
  const auto preview = rename_project_section(session, me.dek, "p1", "s2", SecretString(" Shipped "), false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->action(), "set_project_section");
  EXPECT_EQ(preview->value(), nlohmann::json({{"projectId", "p1"},
                                              {"sectionId", "s2"},
                                              {"currentName", nullptr},
                                              {"proposedName", "Shipped"},
                                              {"shared", false}}));
  ASSERT_TRUE(rename_project_section(session, me.dek, "p1", "s2", SecretString(" Shipped "), true));
  const auto sections = sent().at("sections");
  EXPECT_EQ(sections[0], state["sections"][0]);
  EXPECT_EQ(sections[1].at("id"), "s2");
  EXPECT_EQ(opened(sections[1].at("encryptedContent"), me.dek, "section:s2"), R"({"name":"Shipped"})");

  // The fake answers section requests with 200, so this 404 comes from the lookup of s9 in the
  // catalogue.
  const auto missing = rename_project_section(session, me.dek, "p1", "s9", SecretString("x"), true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_api_status(404));
  EXPECT_EQ(missing.error().message(), "section s9 not found in project p1");
}

TEST_F(Sections, ReorderTakesExactlyTheCurrentIdsAndMovesCiphertextOnly) {
  // Too few ids, an unknown one, and a repeat. The last has the right length of two, so comparing
  // sizes alone would let it through.
  for (const std::vector<std::string>& ids : {std::vector<std::string>{"s2"}, {"s2", "s1", "s3"}, {"s2", "s2"}}) {
    const auto outcome = reorder_project_sections(session, me.dek, "p1", ids, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "configuration error: project section reorder must contain every current section id exactly once");
  }
  const auto preview = reorder_project_sections(session, me.dek, "p1", std::vector<std::string>{"s2", "s1"}, false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->value(), nlohmann::json({{"projectId", "p1"},
                                              {"currentOrder", {"s1", "s2"}},
                                              {"proposedOrder", {"s2", "s1"}}}));
  EXPECT_EQ(writes(), 0u);
  ASSERT_TRUE(reorder_project_sections(session, me.dek, "p1", std::vector<std::string>{"s2", "s1"}, true));
  // Equal entries mean that only the order changed: nothing was sealed again.
  EXPECT_EQ(sent().at("sections"), nlohmann::json({state["sections"][1], state["sections"][0]}));
}

TEST_F(Sections, RemoveCountsTheSectionsTasksAndMovesThemInTheSameWrite) {
  // Of the five tasks only t1 and t4 count: t2 is in another section, t3 has s1 but belongs to p2,
  // and t5 has no section.
  service.on("GET", "/api/tasks/?include=all&limit=200&paginationOrder=id",
             reply(200,
                   nlohmann::json::array({task_json("t1", "p1", {{"projectSectionId", "s1"}}),
                                          task_json("t2", "p1", {{"projectSectionId", "s2"}}),
                                          task_json("t3", "p2", {{"projectSectionId", "s1"}}),
                                          task_json("t4", "p1", {{"projectSectionId", "s1"}}), task_json("t5", "p1")})
                       .dump(),
                   {{"x-korvella-pagination-contract", "task-id-v1"}}));
  // The section being removed and an id that is not in the catalogue are refused with the same
  // message.
  for (const std::string destination : {"s1", "s9"}) {
    const auto outcome = remove_project_section(session, me.dek, "p1", "s1", destination, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(),
              "configuration error: the destination must be another section in the same project");
  }
  const auto preview = remove_project_section(session, me.dek, "p1", "s1", std::nullopt, false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->value(), nlohmann::json({{"projectId", "p1"},
                                              {"sectionId", "s1"},
                                              {"moveToSectionId", nullptr},
                                              {"taskCount", 2},
                                              {"note", "The section and task reassignment are applied atomically."}}));
  EXPECT_EQ(writes(), 0u);

  const auto outcome = remove_project_section(session, me.dek, "p1", "s1", "s2", true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(sent().at("sections"), nlohmann::json({state["sections"][1]}));
  EXPECT_EQ(sent().at("removedSections"), nlohmann::json({{{"sectionId", "s1"}, {"moveToSectionId", "s2"}}}));
  EXPECT_EQ(outcome->value().at("removedSections"),
            nlohmann::json({{{"sectionId", "s1"}, {"moveToSectionId", "s2"}, {"taskCount", 2}}}));
  EXPECT_EQ(outcome->value().at("reassignedTaskCount"), 2);

  // The PUT left state as it was, so s1 still stands beside s2 here. Without a destination the
  // member is sent as null, not left out.
  ASSERT_TRUE(remove_project_section(session, me.dek, "p1", "s2", std::nullopt, true));
  EXPECT_TRUE(sent().at("removedSections")[0].at("moveToSectionId").is_null());
}

TEST_F(Sections, ASectionWithoutContentListsAsUndecryptableAndBlocksEveryWrite) {
  // One entry lacks content and the other has content from a newer client; the listing keeps both
  // in place and tells them apart by the marker member.
  state["sections"].push_back({{"id", "s3"}});
  state["sections"].push_back({{"id", "s4"}, {"encryptedContent", sealed_by_newer_client()}});
  const auto listed = list_project_sections(session, me.dek, "p1");
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(listed->at("sections")[2],
            nlohmann::json({{"id", "s3"}, {"name", nullptr}, {"sortOrder", 2}, {"__undecryptable", {"name"}}}));
  EXPECT_EQ(listed->at("sections")[3],
            nlohmann::json({{"id", "s4"}, {"name", nullptr}, {"sortOrder", 3}, {"__needs_newer_client", {"name"}}}));
  // Replacing the catalogue means sending every kept entry back, and s3 has no ciphertext to send.
  const auto outcome = add_project_section(session, me.dek, "p1", SecretString("x"), true);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().display(),
            "configuration error: section s3 has no encrypted content; refusing to replace the catalog");
  EXPECT_EQ(writes(), 0u);
}

TEST_F(Sections, AListingOfASharedProjectOpensNamesByTheirEpoch) {
  // Each name is opened with the key of the epoch it was sealed at: the catalogue is at 2, yet the
  // first entry was sealed at 1 and needs the key with seed 0x41.
  share(2, {{0, 0x40}, {1, 0x41}, {2, 0x42}});
  state["sections"][0]["encryptedContent"] = sealed_v3(R"({"name":"Old"})", key_of(0x41), "section:s1", 1);
  state["sections"][1]["encryptedContent"] = sealed_v3(R"({"name":"New"})", key_of(0x42), "section:s2", 2);
  const auto listed = list_project_sections(session, me.dek, "p1");
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(listed->at("sections")[0].at("name"), "Old");
  EXPECT_EQ(listed->at("sections")[1].at("name"), "New");
}

}  // namespace
}  // namespace korvella::core::projects
