#include "core/tasks/listed_tasks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "endpoints/task_listing.hpp"

namespace korvella::core::tasks {
namespace {

records::Task task(std::string id, std::optional<std::string> due, std::string created) {
  records::Task t;
  t.id = std::move(id);
  t.due_at = std::move(due);
  t.created_at = std::move(created);
  t.project_id = "p1";
  t.priority = "Medium";
  t.recurrence_frequency = "None";
  return t;
}

std::vector<std::string> ids_of(const ListedTasks& listed) {
  std::vector<std::string> ids;
  listed.for_each([&](const records::Task& t) { ids.push_back(t.id); });
  return ids;
}

// Times that parse, times that do not, times written alike and not, ties on
// every key, repeated ids and closed tasks: the packed listing must come out
// in the order (and with the first copies) the records' own sort gives.
TEST(ListedTasks, OrderAndFirstCopiesAsTheRecordsSortGives) {
  std::vector<records::Task> records = {
      task("c", std::nullopt, "2024-01-01T00:00:00.000Z"),
      task("a", std::nullopt, "2024-01-01T00:00:00.000Z"),
      task("b", "2024-05-01T10:00:00+02:00", "2024-01-02T00:00:00Z"),
      task("e", "2024-05-01T09:00:00Z", "2024-01-01T00:00:00Z"),
      task("f", "soon", "2024-01-01T00:00:00Z"),
      task("g", "2016-12-31T23:59:60Z", "x"),
      // A leap second's fraction is past 2^30 ns: it must not wrap below :59.9.
      task("gl", "2016-12-31T23:59:60.5Z", "x"),
      task("gk", "2016-12-31T23:59:59.9+00:00", "x"),
      task("h", "2017-01-01T00:00:00Z", "2023-12-31T23:00:00-02:00"),
      task("a", "2000-01-01T00:00:00Z", "2024-01-01T00:00:00Z"),  // a later copy: dropped
      task("i", std::nullopt, "2024-01-01t00:00:00z"),
      task("j", std::nullopt, "2024-01-01T00:00:00.5Z"),
      task("d", std::nullopt, "later"),
      task("k", "2024-05-01T10:00:00.1234567899Z", "2024-01-01T00:00:00Z"),
      task("l", "2024-05-01T10:00:00.1234567890Z", "2024-01-01T00:00:00Z"),
      task("idprefix-2", std::nullopt, "2024-01-03T00:00:00Z"),  // alike in the first eight bytes
      task("idprefix-1", std::nullopt, "2024-01-03T00:00:00Z"),
      task("idprefix", std::nullopt, "2024-01-03T00:00:00Z"),
      task("ba", std::nullopt, "2024-01-05T00:00:00Z"),  // the first byte decides, not the last
      task("ab", std::nullopt, "2024-01-05T00:00:00Z"),
      task("b", std::nullopt, "2024-01-05T00:00:00Z"),
      task("m", std::nullopt, "2024-01-04T00:00:00.1234568Z"),  // apart past the nineteenth digit
      task("n", std::nullopt, "2024-01-04T00:00:00.1234567Z"),
  };
  records[1].is_completed = true;
  records[4].canceled_at = "2024-02-01T00:00:00Z";
  ListedTasks listed;
  for (const auto& t : records) listed.add(t);
  listed.put_in_listing_order();

  endpoints::keep_first_copies(records);
  endpoints::sort_stably_in_place(
      records, [](const auto& a, const auto& b) { return view::task_listing_order(a, b) < 0; });
  std::vector<std::string> expected;
  for (const auto& t : records) expected.push_back(t.id);
  EXPECT_EQ(ids_of(listed), expected);
}

TEST(ListedTasks, RetainKeepsOrder) {
  ListedTasks listed;
  auto closed = task("b", std::nullopt, "2024-01-01T00:00:00Z");
  closed.canceled_at = "2024-02-01T00:00:00Z";
  auto other = task("c", std::nullopt, "2024-01-03T00:00:00Z");
  other.project_id = "p2";
  for (const auto& t : {task("a", std::nullopt, "2024-01-02T00:00:00Z"), closed, other}) listed.add(t);
  listed.put_in_listing_order();
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"a", "c", "b"}));
  listed.retain_open();
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"a", "c"}));
  listed.retain([](const records::Task& t) { return t.project_id == "p2"; });
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"c"}));
}

// Only the tasks that name a shared key come back, whole, in order.
TEST(ListedTasks, RecordsNeedingSharedKeysAreTheOnesThatNameOne) {
  auto in_resource = task("b", std::nullopt, "2024-01-02T00:00:00Z");
  in_resource.resource_id = "r1";
  in_resource.encrypted_content = "c2VhbGVk";
  auto with_subtask = task("c", std::nullopt, "2024-01-03T00:00:00Z");
  with_subtask.subtasks.emplace_back().id = "c1";
  ListedTasks listed;
  for (const auto& t : {task("a", std::nullopt, "2024-01-01T00:00:00Z"), in_resource, with_subtask,
                        task("d", std::nullopt, "2024-01-04T00:00:00Z")})
    listed.add(t);
  listed.put_in_listing_order();
  const std::vector<records::Task> needing = listed.records_needing_shared_keys();
  ASSERT_EQ(needing.size(), 2U);
  EXPECT_EQ(needing[0].id, "b");
  EXPECT_EQ(needing[0].resource_id, "r1");
  EXPECT_EQ(needing[0].encrypted_content, "c2VhbGVk");
  EXPECT_EQ(needing[1].id, "c");
  ASSERT_EQ(needing[1].subtasks.size(), 1U);
  EXPECT_EQ(needing[1].subtasks[0].id, "c1");
  listed.retain([](const records::Task& t) { return t.id != "b"; });
  ASSERT_EQ(listed.records_needing_shared_keys().size(), 1U);
}

}  // namespace
}  // namespace korvella::core::tasks
