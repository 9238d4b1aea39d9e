#include "core/sharing/project_names.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/project_fixtures.hpp"
#include "support/task_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

struct ProjectNames : ::testing::Test {
  TestAccount me = make_account(0x11);
  SecretBytes rk = key_of(0x52);
  FakeService service;
  session::Session session = session_for(service, me.dek);
  records::Project project;

  void SetUp() override {
    service.on("POST", "/api/projects/p1/rekey", reply(204));
    project.id = "p1";
  }
};

TEST_F(ProjectNames, TheNameOpensUnderEitherKeyOrNotAtAll) {
  project.encrypted_content = sealed_v2(R"({"name":"Mine"})", me.dek, "project:p1");
  EXPECT_EQ(open_project_name(project, rk, me.dek)->view(), "Mine");
  project.encrypted_content = sealed_v3(R"({"name":"Ours"})", rk, "project:p1", 4);
  EXPECT_EQ(open_project_name(project, me.dek, rk)->view(), "Ours");
  project.encrypted_content = sealed_v3(R"({"name":"Ours"})", rk, "project:p2", 4);
  EXPECT_FALSE(open_project_name(project, me.dek, rk));
  project.encrypted_content.reset();
  EXPECT_FALSE(open_project_name(project, me.dek, rk));
}

TEST_F(ProjectNames, ANameThatOpensUnderNeitherKeyIsRefusedBeforeTheRekey) {
  project.encrypted_content = sealed_v2(R"({"name":"x"})", key_of(0x99), "project:p1");
  const auto result = rekey_project_names(std::nullopt, session, me.dek, project, rk, 0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "refused: could not prepare the shared project name (a nameless/Inbox project, or the name does not "
            "decrypt on this device); share it from the web or rename it once and retry");
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(ProjectNames, WithoutAColourTheStoredOneIsKeptAndAnUnreadablePrefixIsNull) {
  project.encrypted_content = sealed_v2(R"({"name":"Mine","color":"sky"})", me.dek, "project:p1");
  project.encrypted_task_key_prefix = sealed_v2(R"({"name":"P"})", key_of(0x99), "projecttaskkeyprefix:p1");
  ASSERT_TRUE(rekey_project_names(std::nullopt, session, me.dek, project, rk, 7));
  const auto body = service.body_of("POST", "/api/projects/p1/rekey");
  EXPECT_EQ(opened(body.at("encryptedContent"), rk, "project:p1"), R"({"name":"Mine","color":"sky"})");
  EXPECT_EQ(scheme_and_epoch(body.at("encryptedContent")), std::make_pair(3, 7));
  EXPECT_EQ(body.at("encryptedSections"), nlohmann::json::array());
  EXPECT_TRUE(body.at("encryptedTaskKeyPrefix").is_null());
}

}  // namespace
}  // namespace korvella::core::sharing
