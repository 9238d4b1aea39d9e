/*
 * Checks the order in which a task listing is sorted, and a key lookup that ignores case. Each
 * pair in the table names the task that must come first, and three comparisons are held to that
 * answer: the direct one on the records, the one on prepared keys, and the one on keys stripped of
 * their texts, which may give no answer. The keys of the whole table are read through one shared
 * TimeLayouts object. Two smaller tests then sort a mixed listing and collect matching ids into a
 * set.
 */
#include "core/view/task_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvella::core::view {
namespace {

// The default creation time is the same for each task, so pairs that do not set it tie there and
// are decided by the id.
records::Task order_task(std::string id, std::optional<std::string> due = std::nullopt,
                         std::string created = "2024-01-01T00:00:00Z") {
  records::Task t;
  t.id = std::move(id);
  t.due_at = std::move(due);
  t.created_at = std::move(created);
  return t;
}

// Completed and canceled both fold into closed, so the order does not tell them apart. has_due
// must be set on its own, because a task without a due time leaves due at its default value.
TaskOrderKey order_key(const records::Task& t, TimeLayouts& layouts) {
  TaskOrderKey key{.closed = t.is_completed || t.canceled_at.has_value(),
                   .has_due = t.due_at.has_value(),
                   .due = {},
                   .created = layouts.read(t.created_at),
                   .id = t.id,
                   .id_prefix = order_prefix(t.id)};
  if (t.due_at) key.due = layouts.read(*t.due_at);
  return key;
}

// The key as a listing that keeps its texts elsewhere holds it.
TaskOrderKey without_texts(TaskOrderKey key) {
  // The flags, the id prefix and the rest of both times stay, and the comparison has only those to
  // work with.
  key.due.text = key.created.text = key.id = {};
  return key;
}

TEST(TaskListingOrder, Rules) {
  struct Case {
    const char* name;
    records::Task before;
    records::Task after;
  };
  auto completed = order_task("a", "2020-01-01T00:00:00Z");
  completed.is_completed = true;
  auto canceled = order_task("a");
  canceled.canceled_at = "2024-01-02T00:00:00Z";
  // Where the id is not the subject, the task expected first is "z" and the other "a", so a rule
  // that is skipped falls through to the id and gives the wrong answer. The times are chosen to
  // sort the other way as text: 10:00+02:00 is 08:00Z and comes before 09:00Z, 10:00+03:00 is
  // 07:00Z and comes before 07:30Z, and ".9Z" comes before ".95Z" although 'Z' is a higher byte
  // than '5'.
  const Case cases[] = {
      {"open before completed with an earlier due time", order_task("z"), completed},
      {"canceled counts as closed", order_task("z"), canceled},
      {"due before no due", order_task("z", "2030-01-01T00:00:00Z"), order_task("a")},
      {"due compared as instants", order_task("z", "2024-05-01T10:00:00+02:00"),
       order_task("a", "2024-05-01T09:00:00Z")},
      {"invalid due compared as text", order_task("z", "2024-05-01T10:00:00Z"), order_task("a", "later")},
      {"prefix text first", order_task("z", "abc"), order_task("a", "abcd")},
      {"created as instants", order_task("z", std::nullopt, "2024-01-01T01:00:00+02:00"),
       order_task("a", std::nullopt, "2024-01-01T00:00:00Z")},
      {"id last", order_task("a"), order_task("b")},
      {"the first byte of the ids decides", order_task("ab"), order_task("ba")},
      {"ids alike in their first eight bytes", order_task("abcdefgh1"), order_task("abcdefgh2")},
      {"a shorter id first", order_task("abcd"), order_task("abcd\x01")},
      // Written alike, so compared by bytes: the order must still be the instants'.
      {"same layout, later day", order_task("z", "2024-05-01T23:59:59Z"),
       order_task("a", "2024-05-02T00:00:00Z")},
      {"same layout, fractions", order_task("z", "2024-05-01T10:00:00.099Z"),
       order_task("a", "2024-05-01T10:00:00.100Z")},
      {"same layout, apart only past the nineteenth digit", order_task("z", "2024-05-01T10:00:00.1234567Z"),
       order_task("a", "2024-05-01T10:00:00.1234568Z")},
      {"leap second before the next minute", order_task("z", "2016-12-31T23:59:60Z"),
       order_task("a", "2017-01-01T00:00:00Z")},
      {"a leap second's fraction after the second before it", order_task("z", "2016-12-31T23:59:59.9+00:00"),
       order_task("a", "2016-12-31T23:59:60.5Z")},
      {"the largest leap fraction before the next minute", order_task("z", "2016-12-31T23:59:60.999999999Z"),
       order_task("a", "2017-01-01T00:00:00Z")},
      // Alike but for one character: instants, not bytes.
      {"offsets differ in digits", order_task("z", "2024-05-01T10:00:00+03:00"),
       order_task("a", "2024-05-01T08:30:00+01:00")},
      {"fractions of other lengths", order_task("z", "2024-05-01T10:00:00.9Z"),
       order_task("a", "2024-05-01T10:00:00.95Z")},
      {"lower-case separator", order_task("z", "2024-05-01t10:00:00Z"),
       order_task("a", "2024-05-01T11:00:00Z")},
  };
  TimeLayouts layouts;
  int held = 0;
  for (const auto& c : cases) {
    // Both directions are checked, since a comparison that always said less would pass the first
    // line alone.
    EXPECT_EQ(task_listing_order(c.before, c.after), std::strong_ordering::less) << c.name;
    EXPECT_EQ(task_listing_order(c.after, c.before), std::strong_ordering::greater) << c.name;
    // The keys a long listing sorts by answer the same.
    const TaskOrderKey before = order_key(c.before, layouts);
    const TaskOrderKey after = order_key(c.after, layouts);
    EXPECT_EQ(compare_order_keys(before, after), std::strong_ordering::less) << c.name;
    EXPECT_EQ(compare_order_keys(after, before), std::strong_ordering::greater) << c.name;
    // Without their texts the keys give the same answer, or leave it to the texts.
    if (const auto answer = compare_order_keys_held(without_texts(before), without_texts(after))) {
      EXPECT_EQ(*answer, std::strong_ordering::less) << c.name;
      ++held;
    }
  }
  // Without this count a comparison that never answered would pass; at least 11 of the 20 cases
  // must be settled without texts.
  EXPECT_GT(held, 10);
  EXPECT_EQ(task_listing_order(order_task("a"), order_task("a")), std::strong_ordering::equal);
  // Beyond nanoseconds the digits are dropped: the same instant, so the id decides.
  EXPECT_EQ(task_listing_order(order_task("z", "2024-05-01T10:00:00.1234567899Z"),
                               order_task("a", "2024-05-01T10:00:00.1234567890Z")),
            std::strong_ordering::greater);
}

// The closed task has the earliest due time and still ends last; the dated tasks go by due time
// and the undated ones by id.
TEST(TaskListingOrder, SortsAListing) {
  auto done = order_task("d1", "2020-01-01T00:00:00Z");
  done.is_completed = true;
  std::vector<records::Task> tasks{done, order_task("n2"), order_task("n1"),
                                   order_task("u2", "2024-06-01T00:00:00Z"),
                                   order_task("u1", "2024-05-01T00:00:00Z")};
  // Testing for below zero makes equal tasks compare false both ways, as the sort requires of its
  // predicate.
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const auto& a, const auto& b) { return task_listing_order(a, b) < 0; });
  std::vector<std::string> ids;
  for (const auto& t : tasks) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"u1", "u2", "n1", "n2", "d1"}));
}

TEST(CollectMatchingKeysIgnoreCase, FoldsOnlyAsciiLetters) {
  const std::set<std::string> project_ids{"Proj-A", "proj-a", "proj-b", "\u00c4-proj"};
  // The entry already present shows that matches are added to the set and do not replace it.
  std::set<std::string> keys{"kept"};
  collect_matching_keys_ignore_case(project_ids, "PROJ-A", keys);
  EXPECT_EQ(keys, (std::set<std::string>{"Proj-A", "kept", "proj-a"}));
  std::set<std::string> umlaut;
  collect_matching_keys_ignore_case(project_ids, "\u00e4-proj", umlaut);
  EXPECT_TRUE(umlaut.empty());
  // The umlaut now matches byte for byte, so only the ASCII letters after it need folding.
  collect_matching_keys_ignore_case(project_ids, "\u00c4-PROJ", umlaut);
  EXPECT_EQ(umlaut, (std::set<std::string>{"\u00c4-proj"}));
}

}  // namespace
}  // namespace korvella::core::view
