/*
 * Checks the refusal to move a task that belongs to someone else and has no key of its own. Each
 * case scripts one answer to the leaf-plan read, calls refuse_anothers_keyless_task and compares
 * either "ok" or the full refusal text. The grants passed in serve only to put a name to the
 * owner.
 */
#include "core/tasks/move_owner.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

constexpr std::string_view k_owner_plan = "/api/sharing/tasks/t1/project-leaf-plan";

// The plan names u2 as owner in both forms; only isOwner differs, so that flag alone separates the
// passing case from the refused one.
nlohmann::json owner_leaf_plan(bool is_owner) {
  return {{"taskId", "t1"},
          {"projectId", "p1"},
          {"ownerUserId", "u2"},
          {"isOwner", is_owner},
          {"isMaterialized", false},
          {"parentKeyEpoch", 0},
          {"currentChildKeyEpoch", nullptr},
          {"proposedChildKeyEpoch", 0},
          {"snapshot", {{"contentVersion", 1}}},
          {"recurrenceSeriesIds", nlohmann::json::array()},
          {"directMembers", nlohmann::json::array()}};
}

TEST(MoveOwner, OnlyAPlanNamingAnotherOwnerRefusesAndAPlanNotAnsweredLeavesItToTheService) {
  const TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;
  task.id = "t1";
  task.project_id = "p1";
  // This grant ties user id u2 to an email. With it the refusal shows both the email and the id;
  // with an empty span it falls back to the id.
  records::ShareGrant to_owner;
  to_owner.member_user_id = "u2";
  to_owner.member_email = "mark@example.com";
  const std::vector<records::ShareGrant> grants{to_owner};

  // The braces take the owner's description. As the text is a runtime string, it has to go through
  // fmt::runtime, which skips the compile-time format check.
  const std::string theirs =
      "refused: task t1 belongs to another member, {}, and has no key of its own: it is sealed under the key "
      "of "
      "project p1, a move out of the project would have to give it one, and only its owner can; refusing to "
      "move it";
  // A 403, 404 or 409 means no plan was given, and the move may go on. A 500 is a failed read, so
  // it refuses before anything is written.
  const struct {
    ScriptedReply answer;
    std::span<const records::ShareGrant> grants;
    std::string expected;
  } cases[] = {
      {reply(200, owner_leaf_plan(true).dump()), grants, "ok"},
      {reply(200, owner_leaf_plan(false).dump()), grants,
       fmt::format(fmt::runtime(theirs), "mark@example.com (user u2)")},
      {reply(200, owner_leaf_plan(false).dump()), {}, fmt::format(fmt::runtime(theirs), "user u2")},
      {reply(404, "{}"), grants, "ok"},
      {reply(409, R"({"error":"not a personal project"})"), grants, "ok"},
      {reply(403, R"({"error":"no"})"), grants, "ok"},
      {reply(500, R"({"error":"down"})"), grants,
       R"(refused: the move of task t1 stopped at a failed read before writing anything (api error 500: {"error":"down"}); running the same command again is safe)"},
  };
  for (const auto& c : cases) {
    // Registering the same path again replaces the answer of the case before, which lets one
    // service run the whole table.
    service.on("GET", k_owner_plan, c.answer);
    const auto r = refuse_anothers_keyless_task(session, task, c.grants);
    EXPECT_EQ(r ? std::string("ok") : r.error().display(), c.expected);
  }
}

}  // namespace
}  // namespace korvella::core::tasks
