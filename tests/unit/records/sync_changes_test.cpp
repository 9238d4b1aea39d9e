/*
 * Checks how a page of sync changes is read from JSON, in object form and in array form. Documents
 * whose values matter go through read_json_document. The tables go through read_message, which
 * gives the failure text, or ok when the document reads. They pin the exact wording, so a change
 * to a message, or to the order in which missing fields are looked for, shows up here.
 */
#include "records/sync_changes.hpp"

#include <gtest/gtest.h>

#include "support/json_outcome.hpp"

namespace korvella::records {
namespace {

using testing::read_message;

TEST(SyncChanges, ReadsAPage) {
  // The first change carries an actorId, which is skipped as an unknown member. The second has a
  // negative sequence and no eventType, and both are accepted.
  auto page = json::read_json_document<SyncChanges>(R"({"cursor":1042,"hasMore":true,"changes":[
    {"sequence":1041,"surface":"tasks","entityId":"t","operation":"Created","eventType":"TaskCreated",
     "occurredAt":"2026-06-01T10:00:00Z","actorId":"ignored"},
    {"sequence":-1,"surface":"projects","entityId":"p","operation":"7","occurredAt":"o"}],
    "resyncRequired":false})");
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(page->cursor, 1042);
  EXPECT_TRUE(page->has_more);
  ASSERT_EQ(page->changes.size(), 2u);
  EXPECT_EQ(page->changes[0].event_type, "TaskCreated");
  EXPECT_EQ(page->changes[0].occurred_at, "2026-06-01T10:00:00Z");
  EXPECT_EQ(page->changes[1].sequence, -1);
  EXPECT_EQ(page->changes[1].event_type, "");
  EXPECT_EQ(page->resync_required, false);
}

TEST(SyncChanges, PresenceAndFailures) {
  auto bare = json::read_json_document<SyncChanges>(R"({"cursor": 42, "hasMore": false})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->cursor, 42);
  EXPECT_TRUE(bare->changes.empty());
  EXPECT_FALSE(bare->resync_required);
  auto resync = json::read_json_document<SyncChanges>(
      R"({"cursor":0,"hasMore":false,"changes":[],"resyncRequired":true})");
  ASSERT_TRUE(resync);
  EXPECT_EQ(resync->resync_required, true);
  // In array form values are taken by position: 42 is the cursor and true is hasMore. The two
  // fields after them may be left out.
  auto short_array = json::read_json_document<SyncChanges>("[42, true]");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->cursor, 42);
  EXPECT_TRUE(short_array->has_more);

  struct Case {
    const char* document;
    const char* message;
  };
  // Null and absent are not the same: resyncRequired takes null, while changes may be absent but
  // not null. The cursor is a signed 64-bit integer, so 9223372036854775808 is one too large and
  // -9223372036854775808 just fits. A null resyncRequired still counts as seen, which makes the
  // second one a duplicate.
  const Case cases[] = {
      {R"({"cursor":0,"hasMore":false,"changes":[],"resyncRequired":null})", "ok"},
      {R"({"cursor":7,"hasMore":true,"changes":null})", "invalid type: null, expected a sequence"},
      {R"({"cursor":"7","hasMore":true})", "invalid type: string \"7\", expected i64"},
      {R"({"cursor":9223372036854775808,"hasMore":true})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"cursor":-9223372036854775808,"hasMore":true})", "ok"},
      {R"({"hasMore":false})", "missing field `cursor`"},
      {R"({})", "missing field `cursor`"},
      {R"({"cursor":1,"hasMore":false,"resyncRequired":null,"resyncRequired":true})",
       "duplicate field `resyncRequired`"},
      {"[42]", "invalid length 1, expected struct SyncChanges with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<SyncChanges>(c.document), c.message) << c.document;
}

TEST(SyncChange, PresenceAndFailures) {
  struct Case {
    const char* document;
    const char* message;
  };
  // An absent eventType is fine, a null one is refused. In array form it sits at position 4 and
  // may run out, so four and five elements both fail at position 5, occurredAt, and report length
  // 5. Two elements fail at position 2, entityId.
  const Case cases[] = {
      {R"({"sequence":1,"surface":"tasks","entityId":"e","operation":"0","occurredAt":"o"})", "ok"},
      {R"({"sequence":1,"surface":"tasks","entityId":"e","operation":"0","occurredAt":"o","eventType":null})",
       "invalid type: null, expected a string"},
      {R"({"sequence":1,"surface":"tasks","entityId":"e","operation":"0"})", "missing field `occurredAt`"},
      {R"({"entityId":"e","operation":"0","occurredAt":"o"})", "missing field `sequence`"},
      {R"({"sequence":1.5,"surface":"tasks","entityId":"e","operation":"0","occurredAt":"o"})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"sequence":1,"surface":"tasks","entityId":"e","operation":"0","occurredAt":"o","eventType":"a","eventType":"b"})",
       "duplicate field `eventType`"},
      {R"([1,"tasks","e","0"])", "invalid length 5, expected struct SyncChange with 6 elements"},
      {R"([1,"tasks","e","0",""])", "invalid length 5, expected struct SyncChange with 6 elements"},
      {R"([1,"tasks"])", "invalid length 2, expected struct SyncChange with 6 elements"},
      {R"([1,"tasks","e","0","","o"])", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<SyncChange>(c.document), c.message) << c.document;
  // A failure inside one change fails the page with the same message, with nothing added about
  // where it happened.
  EXPECT_EQ(read_message<SyncChanges>(R"({"cursor":1,"hasMore":false,"changes":[{"sequence":1}]})"),
            "missing field `surface`");
}

}  // namespace
}  // namespace korvella::records
