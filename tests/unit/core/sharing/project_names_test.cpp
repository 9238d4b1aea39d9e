/*
 * Opens project names with either the account's data key or the resource key of the epoch a blob
 * names, and seals them again at the current epoch for the rekey request. The fixture supplies an
 * account, a key ring, a current key and a fake service; a test fills in the project, runs the
 * call and then opens the body that was posted. The project name is required, while an unreadable
 * task key prefix is tolerated.
 */
#include "core/sharing/project_names.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

ResourceKeyring names_ring_of(std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> entries) {
  ResourceKeyring ring;
  for (const auto& [epoch, fill] : entries) insert_key(ring, epoch, key_of(fill));
  return ring;
}

// The ring files key 0x52 at epoch 4 while current has the same key at epoch 7, so an epoch in a
// new blob shows which of the two it came from. The session is built from service and me, so both
// must stay declared above it.
struct ProjectNames : ::testing::Test {
  TestAccount me = make_account(0x11);
  SecretBytes rk = key_of(0x52);
  ResourceKeyring ring = names_ring_of({{4, 0x52}});
  KeyAtEpoch current{key_of(0x52), 7};
  FakeService service;
  session::Session session = session_for(service, me.dek);
  records::Project project;

  void SetUp() override {
    service.on("POST", "/api/projects/p1/rekey", reply(204));
    project.id = "p1";
  }
};

TEST_F(ProjectNames, TheNameOpensUnderTheDataKeyOrTheKeyOfItsEpochOrNotAtAll) {
  // The v2 form is sealed under the data key and names no epoch; the v3 form names the epoch whose
  // key is to be taken from the ring.
  project.encrypted_content = sealed_v2(R"({"name":"Mine"})", me.dek, "project:p1");
  EXPECT_EQ(open_project_name(project, me.dek, ring)->view(), "Mine");
  project.encrypted_content = sealed_v3(R"({"name":"Ours"})", rk, "project:p1", 4);
  EXPECT_EQ(open_project_name(project, me.dek, ring)->view(), "Ours");
  // The same key filed at another epoch than the blob names does not open it.
  EXPECT_FALSE(open_project_name(project, me.dek, names_ring_of({{5, 0x52}})));
  // The key and epoch are right, but the blob is bound to project "p2", so it does not open as the
  // name of "p1".
  project.encrypted_content = sealed_v3(R"({"name":"Ours"})", rk, "project:p2", 4);
  EXPECT_FALSE(open_project_name(project, me.dek, ring));
  project.encrypted_content.reset();
  EXPECT_FALSE(open_project_name(project, me.dek, ring));
}

TEST_F(ProjectNames, NamesSealedAtOlderEpochsAreSealedAgainAtTheCurrentOne) {
  ring = names_ring_of({{0, 0x50}, {1, 0x51}});
  current = KeyAtEpoch{key_of(0x51), 1};
  project.encrypted_content = sealed_v3(R"({"name":"Ours","color":"sky"})", key_of(0x50), "project:p1", 0);
  // The name, section "s1" and the prefix are at epoch 0, while "s2" is already at the current
  // epoch 1. All of them are sent, so a section that needs no new seal is not dropped from the
  // request.
  project.sections = {{"s1", sealed_v3(R"({"name":"Old"})", key_of(0x50), "section:s1", 0)},
                      {"s2", sealed_v3(R"({"name":"New"})", key_of(0x51), "section:s2", 1)}};
  project.encrypted_task_key_prefix = sealed_v3(R"({"name":"P"})", key_of(0x50), "projecttaskkeyprefix:p1", 0);
  ASSERT_TRUE(rekey_project_names(std::nullopt, session, me.dek, project, ring, current));
  const auto body = service.body_of("POST", "/api/projects/p1/rekey");
  EXPECT_EQ(opened(body.at("encryptedContent"), key_of(0x51), "project:p1"), R"({"name":"Ours","color":"sky"})");
  ASSERT_EQ(body.at("encryptedSections").size(), 2u);
  EXPECT_EQ(opened(body.at("encryptedSections")[0].at("encryptedContent"), key_of(0x51), "section:s1"),
            R"({"name":"Old"})");
  EXPECT_EQ(opened(body.at("encryptedTaskKeyPrefix"), key_of(0x51), "projecttaskkeyprefix:p1"), R"({"name":"P"})");
  // The sections keep their order, so index 1 is "s2", the one that was already current. The pair
  // is the blob's scheme, 3, and its epoch, 1.
  for (const auto* sealed : {&body.at("encryptedContent"), &body.at("encryptedSections")[1].at("encryptedContent"),
                             &body.at("encryptedTaskKeyPrefix")})
    EXPECT_EQ(scheme_and_epoch(*sealed), std::make_pair(3, 1));
}

TEST_F(ProjectNames, ANameThatOpensUnderNeitherKeyIsRefusedBeforeTheRekey) {
  project.encrypted_content = sealed_v2(R"({"name":"x"})", key_of(0x99), "project:p1");
  const auto result = rekey_project_names(std::nullopt, session, me.dek, project, ring, current);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "refused: could not prepare the shared project name (a nameless/Inbox project, or the name does not "
            "decrypt on this device); share it from the web or rename it once and retry");
  // No request of any kind was made, so the refusal leaves the project on the service as it was.
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(ProjectNames, WithoutAColourTheStoredOneIsKeptAndAnUnreadablePrefixIsNull) {
  project.encrypted_content = sealed_v2(R"({"name":"Mine","color":"sky"})", me.dek, "project:p1");
  // Key 0x99 does not open this prefix. Unlike a name that cannot be opened, this does not stop
  // the rekey: the prefix is sent as null.
  project.encrypted_task_key_prefix = sealed_v2(R"({"name":"P"})", key_of(0x99), "projecttaskkeyprefix:p1");
  ASSERT_TRUE(rekey_project_names(std::nullopt, session, me.dek, project, ring, current));
  const auto body = service.body_of("POST", "/api/projects/p1/rekey");
  EXPECT_EQ(opened(body.at("encryptedContent"), rk, "project:p1"), R"({"name":"Mine","color":"sky"})");
  // Epoch 7 comes from current and not from the ring, where the same key is filed at 4.
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 7));
  // A project without sections sends an empty array, not null and not a missing field.
  EXPECT_EQ(body.at("encryptedSections"), nlohmann::json::array());
  EXPECT_TRUE(body.at("encryptedTaskKeyPrefix").is_null());
}

}  // namespace
}  // namespace korvella::core::sharing
