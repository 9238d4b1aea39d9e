/*
 * Checks the follow-up read that tells whether a new key epoch appeared while a share was being
 * made. A table of cases pairs the share's result and the epochs the service then lists with the
 * exact message expected, or with none. Each case gets its own service and session, so an answer
 * registered for one cannot reach the next.
 */
#include "core/sharing/epochs_after_share.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace korvella::testing;

// The owner's epochs read once more after the grant: one newer than those
// sealed is named, conditionally, with the way back for a person or an
// agent, of a project or a task; none newer is silence; a listing that
// fails is not taken for none.
TEST(EpochMadeWhileSharing, AnEpochNewerThanTheSealedOnesIsNamedWithTheWayBack) {
  struct Case {
    std::string_view name;
    // The share's own result, from which the message takes the resource, the member, the role and
    // the grant id to revoke. Its `keyEpoch` is the newest epoch that was sealed to the member.
    nlohmann::json shared;
    std::vector<int> listed;  // empty: the listing fails
    // No value means that nothing is to be reported.
    std::optional<std::string> said;
  };
  const nlohmann::json person = {
      {"resourceKind", "project"}, {"resourceId", "p1"},     {"keyEpoch", 1}, {"id", "g1"},
      {"role", "editor"},          {"memberEmail", "olga@x"}};
  // An agent has an id in place of an email, so the suggested command has to use `--member-agent`.
  const nlohmann::json agent = {{"resourceKind", "task"}, {"resourceId", "t1"},
                                {"keyEpoch", 0},          {"id", "g2"},
                                {"role", "viewer"},       {"memberAgentId", "a-1"}};
  // In the second case epochs up to 1 were sealed and the list reads 0, 1, 3, 2. The message names
  // 2, the lowest newer one, although 3 is listed before it.
  const Case cases[] = {
      {"nothing newer", person, {0, 1}, std::nullopt},
      {"two newer, the first named",
       person,
       {0, 1, 3, 2},
       "refused: epoch 2 of p1 was made while this share ran: if the command that made it names olga@x as "
       "left "
       "out, `korvella share revoke g1`, then `korvella share project p1 olga@x --role editor`, gives them "
       "every "
       "epoch"},
      {"an agent's task share",
       agent,
       {0, 1},
       "refused: epoch 1 of t1 was made while this share ran: if the command that made it names agent a-1 as "
       "left out, `korvella share revoke g2`, then `korvella share task t1 --member-agent a-1 --role "
       "viewer`, "
       "gives them every epoch"},
      {"unread",
       person,
       {},
       "refused: the grant is made, but the epochs of project p1 could not be read once more (api error 503: "
       "down), so whether one was made while this share ran is not known; `korvella share grants` and the "
       "command that advanced it, if any, tell: if that command names olga@x as left out, `korvella share "
       "revoke "
       "g1`, then `korvella share project p1 olga@x --role editor`, gives them every epoch"},
  };
  const TestAccount me = make_account(0x11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService service;
    session::Session session = session_for(service, me.dek, me.wrapped_identity);
    // The kind is lower case in the share's result but capitalised in the query, so the path
    // cannot be built by pasting the value in.
    const std::string path = c.shared["resourceKind"] == "task"
                                 ? "/api/sharing/resource-keys/t1/epochs?kind=Task"
                                 : "/api/sharing/resource-keys/p1/epochs?kind=Project";
    // Every epoch wraps the same key, as the expected messages differ by epoch number and not by
    // key.
    nlohmann::json epochs = nlohmann::json::array();
    for (const int epoch : c.listed)
      epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(0x20), me.dek)}});
    if (c.listed.empty())
      service.on("GET", path, reply(503, "down"));
    else
      service.on_json("GET", path, {{"epochs", epochs}});
    const auto said = epoch_made_while_sharing(session, c.shared);
    // Comparing presence first catches both an unwanted message and a missing one. It also stops
    // the test before `*c.said` could be read without a value.
    ASSERT_EQ(said.has_value(), c.said.has_value());
    if (said) {
      EXPECT_EQ(said->display(), *c.said);
    }
  }
}

}  // namespace
}  // namespace korvella::core::sharing
