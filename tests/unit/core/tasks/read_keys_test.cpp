/*
 * Checks which resource keys the key readers gather for a task's comments, for one task and for a
 * recurring series. The fixture serves one account from a fake service with no grants and no
 * wraps, so a ring can come only from the owner epoch listings that a test adds. Each key is
 * filled with one byte, which lets an expectation tell which listing and epoch it came from.
 */
#include "core/tasks/read_keys.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::tasks {
namespace {

using namespace testing;
using records::ResourceKind;

nlohmann::json owner_epochs(const TestAccount& me, int epoch, std::uint8_t fill) {
  // The extra brace pair makes epochs an array holding one object, so a test can push further
  // epochs onto it.
  return {{"epochs", {{{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(fill), me.dek)}}}}};
}

struct TaskReadKeys : ::testing::Test {
  TestAccount me = make_account(0x11);
  FakeService service;
  session::Session session = session_for(service, me.dek, me.wrapped_identity);
  records::Task task;

  void SetUp() override {
    service.on_json("GET", "/api/sharing/grants", {{"grants", nlohmann::json::array()}});
    service.on_json("GET", "/api/sharing/resources/p1/wraps", {{"wraps", nlohmann::json::array()}});
    task.id = "t1";
    task.project_id = "p1";
    task.resource_id = "r1";
    task.resource_kind = ResourceKind::Task;
  }
};

TEST_F(TaskReadKeys, CommentsOfAnOrganizationTaskTryTheTaskRingThenTheProjectRing) {
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task", owner_epochs(me, 1, 0xA1));
  auto project_epochs = owner_epochs(me, 2, 0xB2);
  // Appended after epoch 2, so the listing arrives as 2, 0, 1 with fills 0xB2, 0xB0 and 0xB1.
  for (const int epoch : {0, 1})  // the owner holds every epoch of the project
    project_epochs["epochs"].push_back({{"keyEpoch", epoch}, {"wrappedRkDek", owner_copy(key_of(0xB0 + epoch), me.dek)}});
  service.on_json("GET", "/api/sharing/resource-keys/p1/epochs?kind=Project", project_epochs);
  task.org_id = "o1";
  auto rings = read_keys_for_comments(session, me.dek, task);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(rings[0].at(1), key_of(0xA1));
  EXPECT_EQ(rings[1].at(2), key_of(0xB2));

  // The project listing is still served, so the missing organization alone drops the second ring.
  task.org_id.reset();
  rings = read_keys_for_comments(session, me.dek, task);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].at(1), key_of(0xA1));

  task.resource_kind.reset();
  EXPECT_TRUE(read_keys_for_comments(session, me.dek, task).empty());
}

TEST_F(TaskReadKeys, ATaskReadFilesItsRingUnderItsOwnResource) {
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task", owner_epochs(me, 3, 0xC3));
  const auto keys = read_keys_for_task(session, me.dek, task);
  EXPECT_EQ(keys.resource_keys.at({ResourceKind::Task, "r1"}).at(3), key_of(0xC3));
  records::Task own = task;
  // The kind alone does not name a resource, so nothing is filed.
  own.resource_id.reset();
  EXPECT_TRUE(read_keys_for_task(session, me.dek, own).resource_keys.empty());
}

TEST_F(TaskReadKeys, ASeriesReadFallsBackToTheKeyInHandAndGathersTheSeriesBlobs) {
  task.recurrence_series_id = "s1";
  service.on_json("GET", "/api/sharing/series/s1/blobs",
                  {{"blobs",
                    {{{"keyEpoch", 0}, {"resourceId", "r1"}, {"encryptedContent", "a"}},
                     {{"keyEpoch", 0}, {"resourceId", "r1"}, {"encryptedContent", "b"}}}}});
  // No epoch listing for r1 is registered yet, so the ring has to come from this key, filed under
  // its own epoch 7.
  const std::optional<sharing::KeyAtEpoch> fallback = sharing::KeyAtEpoch{key_of(0xF7), 7};
  const auto keys = read_keys_for_series(session, me.dek, "r1", fallback, task);
  ASSERT_TRUE(keys) << keys.error().display();
  const auto& ring = keys->resource_keys.at({ResourceKind::Task, "r1"});
  EXPECT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring.at(7), key_of(0xF7));
  // Both blobs are for epoch 0, and the later one in the listing is kept.
  EXPECT_EQ(keys->series_blobs.at("s1"), (std::map<std::int32_t, std::string>{{0, "b"}}));

  // A ring that loads wins over the fallback.
  service.on_json("GET", "/api/sharing/resource-keys/r1/epochs?kind=Task", owner_epochs(me, 1, 0xA1));
  const auto loaded = read_keys_for_series(session, me.dek, "r1", fallback, task);
  ASSERT_TRUE(loaded);
  // A size of 1 shows that the fallback's epoch 7 was not merged into the loaded ring.
  EXPECT_EQ(loaded->resource_keys.at({ResourceKind::Task, "r1"}).size(), 1u);

  // A ring that cannot load has a fallback, but a failed blob listing fails the whole read.
  service.on("GET", "/api/sharing/series/s1/blobs", reply(500, R"({"error":"down"})"));
  EXPECT_FALSE(read_keys_for_series(session, me.dek, "r1", fallback, task));
}

TEST_F(TaskReadKeys, ATaskWithoutAResourceKindAsksNothing) {
  task.resource_kind.reset();
  // Even with a series id, no blob request goes out when the kind is missing.
  task.recurrence_series_id = "s1";
  const auto keys = read_keys_for_series(session, me.dek, "r1", std::nullopt, task);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->resource_keys.empty());
  EXPECT_TRUE(service.calls().empty());
}

}  // namespace
}  // namespace korvella::core::tasks
