/*
 * Checks which resource, key epoch and key resolve_write_route chooses for writing a shared task's
 * content, and when it refuses so that readable content is not overwritten. The service reports a
 * route, and the resolver compares it with the keys the account holds: a resource's own ring of
 * epochs, or a child key wrapped under its parent's key. WriteRoute queues the route answers and
 * turns refusals into text. LeafRotation adds an invalid route that a key rotation can repair,
 * after which the route is read again. Different epochs mostly get different key values, so
 * comparing keys shows which one was taken.
 */
#include "core/tasks/write_route.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;

constexpr std::string_view k_route = "/api/tasks/t1/rekey-route";
// Stands for having no project resource; distinct_project_resource treats it like an absent value.
constexpr std::string_view k_nil = "00000000-0000-0000-0000-000000000000";

// With the same id twice, the task or project is used through its own ring. route("r1", "p1", 4,
// 2) instead means epoch 4 of r1, reached through epoch 2 of its parent p1. The trailing flags are
// positional: direct, invalid, private.
nlohmann::json route(std::string canonical, std::string authority, int epoch, int authority_epoch,
                     bool direct = false, bool invalid = false, bool is_private = false) {
  return {{"canonicalResourceId", canonical},
          {"authorityResourceId", authority},
          {"keyEpoch", epoch},
          {"authorityKeyEpoch", authority_epoch},
          {"usesProjectKeyDirectly", direct},
          {"isPrivate", is_private},
          {"invalid", invalid}};
}

// Builds the answer for one key ring: {{1, 0xB1}} gives a single epoch 1 whose key is
// key_of(0xB1), wrapped for the account's own key.
nlohmann::json owner_epochs(const TestAccount& me, std::initializer_list<std::pair<int, std::uint8_t>> keys) {
  auto epochs = nlohmann::json::array();
  for (const auto& [epoch, fill] : keys)
    epochs.push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), me.dek)}});
  return {{"epochs", epochs}};
}

// `session` is built from `me` and `service` and must stay declared after them.
struct WriteRoute : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;

  void SetUp() override {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    // The starting task has its own resource r1 inside project p1; tests vary the project resource
    // or the route from there.
    task.id = "t1";
    task.project_id = "p1";
    task.resource_id = "r1";
    task.resource_kind = records::ResourceKind::Task;
    task.project_resource_id = "p1";
  }

  // The route answers in turn; the last one repeats.
  void routes(std::vector<nlohmann::json> answers) {
    // The counter is shared because the handler outlives this call. Calling routes() again makes a
    // new counter, so a new list starts from its first answer.
    auto calls = std::make_shared<std::size_t>(0);
    service.on("GET", k_route, [answers, calls](const ReceivedRequest&) {
      // With two answers, calls 0, 1 and 2 take entries 0, 1 and 1. The list must not be empty, as
      // size() - 1 would then wrap around.
      const std::size_t at = std::min((*calls)++, answers.size() - 1);
      return reply(200, answers[at].dump());
    });
  }

  // Returns "resolved" on success, so one table can hold both outcomes. The text is the bare
  // message, without the "refused: " prefix that display() puts in front.
  std::string refusal_of(const Result<TaskWriteRoute>& result) {
    if (result) return "resolved";
    EXPECT_EQ(result.error().kind(), CliError::Kind::Refused) << result.error().display();
    return result.error().message();
  }
};

// A route that is behind the newest held epoch is refused just like one ahead of it: with 0 to 2
// held, epoch 1 fails, and with only 0 held, epoch 3 fails. The other cases are an empty ring, a
// negative epoch and a route naming a project other than the task's.
TEST_F(WriteRoute, ADirectProjectRouteTakesExactlyTheNewestHeldEpoch) {
  const struct {
    nlohmann::json route;
    std::vector<std::pair<int, std::uint8_t>> held;
    std::string expected;  // "resolved" or the refusal
  } cases[] = {
      {route("p1", "p1", 2, 2, true), {{0, 0xA0}, {1, 0xA1}, {2, 0xA2}}, "resolved"},
      {route("p1", "p1", 1, 1, true),
       {{0, 0xA0}, {1, 0xA1}, {2, 0xA2}},
       "the sharing route's project key epoch 1 is not the newest held epoch 2; refusing to overwrite "
       "encrypted "
       "content"},
      {route("p1", "p1", 3, 3, true),
       {{0, 0xA0}},
       "the sharing route's project key epoch 3 is not the newest held epoch 0; refusing to overwrite "
       "encrypted "
       "content"},
      {route("p1", "p1", 0, 0, true),
       {},
       "the current project key (epoch 0) is not available to this account; refusing to overwrite encrypted "
       "content"},
      {route("p1", "p1", -1, -1, true),
       {{0, 0xA0}},
       "the project key epoch -1 is outside the supported range; refusing to overwrite encrypted content"},
      {route("p2", "p2", 0, 0, true),
       {{0, 0xA0}},
       "the sharing route resolves to project p2 but the task lives in project p1; refusing to overwrite "
       "encrypted content"},
  };
  for (const auto& c : cases) {
    routes({c.route});
    nlohmann::json epochs = {{"epochs", nlohmann::json::array()}};
    for (const auto& [epoch, fill] : c.held)
      epochs["epochs"].push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), me.dek)}});
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", epochs);
    const auto resolved = resolve_write_route(session, me.dek, task, "r1");
    EXPECT_EQ(refusal_of(resolved), c.expected) << c.route.dump();
    // Only the first case resolves, which is why the values below are fixed to epoch 2 and its
    // key.
    if (!resolved) continue;
    EXPECT_EQ(resolved->resource_id, "p1");
    EXPECT_EQ(resolved->key_epoch, 2);
    EXPECT_EQ(resolved->key, key_of(0xA2));
  }
}

TEST_F(WriteRoute, ATaskRouteUsesItsOwnEpochElseTheAuthoritysWrapOfThatEpoch) {
  // The task's ring holds epoch 1 only and stays registered for the whole test, so the later route
  // to epoch 4 cannot be served from it.
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task", owner_epochs(me, {{1, 0xB1}}));
  routes({route("r1", "r1", 1, 1)});
  auto own = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(own) << own.error().display();
  EXPECT_EQ(own->resource_id, "r1");
  EXPECT_EQ(own->key_epoch, 1);
  EXPECT_EQ(own->key, key_of(0xB1));

  // Epoch 4 of the task is held only as a wrap under the parent's epoch 2.
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                  owner_epochs(me, {{0, 0xC0}, {1, 0xC1}, {2, 0xC2}}));
  // The child epoch is written both into the wrap itself and into the field beside it, so the two
  // agree in every answer.
  const auto wraps = [&](int child_epoch) {
    return nlohmann::json{
        {"wraps",
         {{{"childResourceId", "r1"},
           {"wrappedChildKey", child_wrap(key_of(0xD4), key_of(0xC2), "r1", "p1", 2, child_epoch)},
           {"parentKeyEpoch", 2},
           {"childKeyEpoch", child_epoch}}}}};
  };
  service.on_json("GET", "/api/sharing/resources/r1/wraps", wraps(4));
  routes({route("r1", "p1", 4, 2)});
  auto wrapped = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(wrapped) << wrapped.error().display();
  EXPECT_EQ(wrapped->key_epoch, 4);
  // The parent's epoch 2 key, 0xC2, opens the wrap and yields 0xD4, the task's key at epoch 4.
  EXPECT_EQ(wrapped->key, key_of(0xD4));

  // The route still asks for epoch 4 but the only wrap is now for epoch 3. A key of another epoch
  // is not used in its place, and the refusal reports both epochs as 4/2.
  service.on_json("GET", "/api/sharing/resources/r1/wraps", wraps(3));
  EXPECT_EQ(refusal_of(resolve_write_route(session, me.dek, task, "r1")),
            "the task has no canonical sharing route (canonical r1, authority p1, epochs 4/2, invalid false, "
            "private false); refusing to overwrite encrypted content");
}

// Guards against a route that falls back to an old epoch: content must not be sealed under epoch 0
// once the account can see that epoch 1 exists, whether that shows in the task's ring or in the
// wraps.
TEST_F(WriteRoute, ATaskRouteBelowAnEpochItsRingOrItsParentsWrapsHoldIsRefused) {
  const std::string rolled_back =
      "the sharing route's task key epoch 0 is not the newest held epoch 1; refusing to overwrite encrypted "
      "content";
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task",
                  owner_epochs(me, {{0, 0xB0}, {1, 0xB1}}));
  routes({route("r1", "r1", 0, 0)});
  EXPECT_EQ(refusal_of(resolve_write_route(session, me.dek, task, "r1")), rolled_back);

  // Through the parent's door: the wrap of epoch 0 under the parent's epoch 0 still opens, but
  // the service also lists one of epoch 1, whether it opens here (under the parent's epoch 2) or
  // not (under an epoch 3 not held); an older wrap binds no child epoch.
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task",
                  {{"epochs", nlohmann::json::array()}});
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                  owner_epochs(me, {{0, 0xC0}, {1, 0xC1}, {2, 0xC2}}));
  // The wrap for epoch 0 is present in every answer, so the route could be followed; only the
  // second entry decides whether it is refused.
  const auto wraps = [&](nlohmann::json newer) {
    return nlohmann::json{{"wraps",
                           {{{"childResourceId", "r1"},
                             {"wrappedChildKey", child_wrap(key_of(0xD0), key_of(0xC0), "r1", "p1", 0, 0)},
                             {"parentKeyEpoch", 0},
                             {"childKeyEpoch", 0}},
                            std::move(newer)}}};
  };
  routes({route("r1", "p1", 0, 0)});
  // Parent epoch 2 gives key 0xC2, which is in the ring, while epoch 3 gives 0xC3, which is not.
  // Listing child epoch 1 is enough for a refusal in both cases, even when that wrap cannot be
  // opened.
  for (const std::uint32_t parent_epoch : {2, 3}) {
    service.on_json("GET", "/api/sharing/resources/r1/wraps",
                    wraps({{"childResourceId", "r1"},
                           {"wrappedChildKey", child_wrap(key_of(0xD1), key_of(0xC0 + parent_epoch), "r1",
                                                          "p1", parent_epoch, 1)},
                           {"parentKeyEpoch", parent_epoch},
                           {"childKeyEpoch", 1}}));
    EXPECT_EQ(refusal_of(resolve_write_route(session, me.dek, task, "r1")), rolled_back) << parent_epoch;
  }

  // This wrap carries no childKeyEpoch, so it is no evidence of a newer epoch. The route to epoch
  // 0 stands, and its key 0xD0 comes out.
  service.on_json("GET", "/api/sharing/resources/r1/wraps",
                  wraps({{"childResourceId", "r1"},
                         {"wrappedChildKey", child_wrap_v1(key_of(0xD0), key_of(0xC2), "r1", "p1", 2)},
                         {"parentKeyEpoch", 2}}));
  const auto resolved = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->key_epoch, 0);
  EXPECT_EQ(resolved->key, key_of(0xD0));
}

// The first two cases have the same invalid route that leads to a rotation in LeafRotation, but
// here the project resource is nil or the task itself, so there is no separate parent to rotate
// under. The other two are a route marked private and one that leads to a different resource, r2.
TEST_F(WriteRoute, RoutesThatCannotRotateAreRefusedWithoutARotation) {
  const struct {
    nlohmann::json route;
    std::optional<std::string> project_resource;
    std::string expected;
  } cases[] = {
      {route("r1", "r1", -1, -1, false, true), std::string(k_nil),
       "the task has no canonical sharing route (canonical r1, authority r1, epochs -1/-1, invalid true, "
       "private "
       "false); refusing to overwrite encrypted content"},
      {route("r1", "r1", -1, -1, false, true), "r1",
       "the task has no canonical sharing route (canonical r1, authority r1, epochs -1/-1, invalid true, "
       "private "
       "false); refusing to overwrite encrypted content"},
      {route("r1", "r1", 0, 0, false, false, true), "p1",
       "the task has no canonical sharing route (canonical r1, authority r1, epochs 0/0, invalid false, "
       "private "
       "true); refusing to overwrite encrypted content"},
      {route("r2", "r2", 0, 0), "p1",
       "the task has no canonical sharing route (canonical r2, authority r2, epochs 0/0, invalid false, "
       "private "
       "false); refusing to overwrite encrypted content"},
  };
  for (const auto& c : cases) {
    task.project_resource_id = c.project_resource;
    routes({c.route});
    EXPECT_EQ(refusal_of(resolve_write_route(session, me.dek, task, "r1")), c.expected);
  }
  // Counted after all the cases: none of them got as far as reading the rotation plan.
  EXPECT_EQ(service.count_of("GET", "/api/sharing/tasks/t1/project-leaf-plan"), 0u);
}

// The task from WriteRoute, now with a route that is invalid at epoch -1 on the first read and
// valid at epoch 0 on the second.
struct LeafRotation : WriteRoute {
  void SetUp() override {
    // This override replaces the base SetUp, which must be called to fill in the task and register
    // the grants.
    WriteRoute::SetUp();
    routes({route("r1", "r1", -1, -1, false, true), route("r1", "r1", 0, 0)});
    // The plan agrees with the rest of the setup: its parent epoch 0 is the one held for p1 below,
    // and its proposed child epoch 0 is the one the second route reports.
    service.on_json("GET", "/api/sharing/tasks/t1/project-leaf-plan",
                    {{"taskId", "t1"},
                     {"projectId", "p1"},
                     {"ownerUserId", "u1"},
                     {"isOwner", true},
                     {"isMaterialized", false},
                     {"parentKeyEpoch", 0},
                     {"proposedChildKeyEpoch", 0},
                     {"snapshot", {{"contentVersion", 3}}},
                     {"recurrenceSeriesIds", nlohmann::json::array()},
                     {"directMembers", nlohmann::json::array()}});
    service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project",
                    owner_epochs(me, {{0, 0xE0}}));
    service.on("POST", "/api/sharing/tasks/r1/rotate-project-leaf", reply(204));
  }

  // After the rotation the task's own key is found under its new epoch.
  void task_key_after_rotation() {
    service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task", owner_epochs(me, {{0, 0xF0}}));
  }
};

TEST_F(LeafRotation, AWriteRotatesAndThenTakesTheRouteTheServiceReportsAfterwards) {
  // The task's key ring is registered only from inside the rotation request, so the key found at
  // the end cannot have been read before the rotation.
  service.on("POST", "/api/sharing/tasks/r1/rotate-project-leaf", [this](const ReceivedRequest&) {
    task_key_after_rotation();
    return reply(204);
  });
  const auto resolved = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(resolved) << resolved.error().display();
  EXPECT_EQ(resolved->key, key_of(0xF0));
  EXPECT_EQ(service.count_of("POST", "/api/sharing/tasks/r1/rotate-project-leaf"), 1u);
  // One read finds the invalid route, the second picks up the route that holds after the rotation.
  EXPECT_EQ(service.count_of("GET", k_route), 2u);
}

TEST_F(LeafRotation, APreviewSaysARotationWouldHappenAndWritesNothing) {
  const auto preview = preview_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_TRUE(preview->rotates_leaf_key);
  // No route can be given yet, since the key it would use does not exist before the rotation. The
  // preview stops at the first route read and does not fetch the plan either.
  EXPECT_FALSE(preview->route);
  for (const auto& request : service.requests()) EXPECT_EQ(request.method, "GET") << request.target;
  EXPECT_EQ(service.count_of("GET", "/api/sharing/tasks/t1/project-leaf-plan"), 0u);
}

// The outcome of the second route read decides, not the status of the POST: a conflict is ignored
// when a usable key turns up, and is returned as the error when none does.
TEST_F(LeafRotation, AFailedRotationIsForgivenWhenTheNewRouteResolvesAndReportedWhenNot) {
  service.on("POST", "/api/sharing/tasks/r1/rotate-project-leaf", [this](const ReceivedRequest&) {
    task_key_after_rotation();  // another client rotated first
    return reply(409, R"({"error":"plan changed"})");
  });
  const auto forgiven = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_TRUE(forgiven) << forgiven.error().display();
  EXPECT_EQ(forgiven->key, key_of(0xF0));

  // Takes away the key that the first half left in the ring, so the new route at epoch 0 has
  // nothing to open it with.
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task",
                  {{"epochs", nlohmann::json::array()}});
  service.on("POST", "/api/sharing/tasks/r1/rotate-project-leaf", reply(409, R"({"error":"plan changed"})"));
  // The first half used up both answers, and the last one would repeat. Queuing them again brings
  // back the invalid first read that starts a rotation.
  routes({route("r1", "r1", -1, -1, false, true), route("r1", "r1", 0, 0)});
  const auto reported = resolve_write_route(session, me.dek, task, "r1");
  ASSERT_FALSE(reported);
  EXPECT_TRUE(reported.error().is_api_status(409));

  // Now the rotation succeeds but the key is still missing. There is no API error to pass on, so
  // the result is a refusal about the unavailable key.
  service.on("POST", "/api/sharing/tasks/r1/rotate-project-leaf", reply(204));
  routes({route("r1", "r1", -1, -1, false, true), route("r1", "r1", 0, 0)});
  EXPECT_EQ(refusal_of(resolve_write_route(session, me.dek, task, "r1")),
            "the current key for this shared task is not available; refusing to overwrite encrypted content");
}

// Gives the project resource only when it is set, is not the nil id and differs from the task's
// own resource: "r1" against "r1" gives nothing, "p1" against "r1" gives "p1".
TEST(DistinctProjectResource, OnlyAnotherRealResourceCounts) {
  records::Task task;
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"r1", std::nullopt}, {std::string(k_nil), std::nullopt}, {"p1", "p1"}};
  for (const auto& [project_resource, expected] : cases) {
    task.project_resource_id = project_resource;
    EXPECT_EQ(distinct_project_resource(task, "r1"), expected);
  }
}

}  // namespace
}  // namespace korvella::core::tasks
