/*
 * Checks delete_project in its two modes against a fake service: with the last argument false it
 * only describes the deletion, with true it sends one DELETE for the project. The recorded calls
 * show which requests were made.
 */
#include "core/projects/delete_project.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::projects {
namespace {

using namespace testing;

TEST(DeleteProject, ThePreviewSendsNothingAndTheDeleteNamesTheProject) {
  const auto me = make_account(0x11);
  FakeService service;
  auto session = session_for(service, me.dek);
  // The space in the id "p 1" must arrive percent-encoded as %20, while the values handed back
  // keep the id as given.
  service.on("DELETE", "/api/projects/p%201", reply(204));

  const auto preview = delete_project(session, "p 1", false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->action(), "delete_project");
  EXPECT_EQ(preview->value(), nlohmann::json({{"id", "p 1"}, {"note", "Tasks in this project move to Inbox."}}));
  EXPECT_TRUE(service.calls().empty());

  const auto applied = delete_project(session, "p 1", true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(applied->value(), nlohmann::json({{"deleted", true}, {"id", "p 1"}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"DELETE /api/projects/p%201"});

  // What the service will not delete (the Inbox) is its own answer.
  service.on("DELETE", "/api/projects/inbox", reply(400, "the Inbox cannot be deleted"));
  const auto refused = delete_project(session, "inbox", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "api error 400: the Inbox cannot be deleted");
}

}  // namespace
}  // namespace korvella::core::projects
