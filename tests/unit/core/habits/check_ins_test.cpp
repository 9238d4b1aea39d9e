/*
 * Checks logging and clearing a habit's check-in for one day. Logging first lists the habits for
 * the week from that day and looks for a check-in on the same date: one that is found lends its id
 * to the write, otherwise a new id is made. The note is sealed under "habitcheckin:" plus that id,
 * so the id has to be settled before sealing. Clearing does without the lookup and the key.
 */
#include "core/habits/check_ins.hpp"

#include "support/planner_fixtures.hpp"

namespace korvella::core::habits {
namespace {

using nlohmann::json;

// The week starts on the check-in's own day, a Wednesday, and not on the first day of a calendar
// week.
constexpr const char* k_week = "/api/habits/?weekStart=2026-03-04&include=all";
constexpr const char* k_day = "/api/habits/h1/check-ins/2026-03-04";

class CheckInsTest : public testing::PlannerOpsTest {
 protected:
  void list_with(const json& check_ins) {
    service.on_json("GET", k_week, json::array({testing::habit_json("h1", {{"checkIns", check_ins}})}));
  }
  // The service answers with the check-in the body describes.
  void echo_write() {
    service.on("PUT", k_day, [](const testing::ReceivedRequest& r) {
      const json body = json::parse(r.body);
      json extra = {{"status", body.at("status")}};
      // Copies just the optional fields that were sent, leaving the rest to the defaults of
      // check_in_json.
      for (const char* key : {"value", "durationMinutes", "checklistItemIds"})
        if (body.contains(key)) extra[key] = body.at(key);
      return testing::reply(200, testing::check_in_json(body.at("id").get<std::string>(), "h1", "2026-03-04", extra)
                                     .dump());
    });
  }
};

// Leaves status unset, which the first test sees sent as "Complete".
CheckInInput day_of(std::string_view habit_id) {
  return CheckInInput{.habit_id = std::string(habit_id), .date = "2026-03-04"};
}

TEST_F(CheckInsTest, AFirstCheckInGetsANewIdAndSealsANullNote) {
  // Belongs to the same habit and week but lies a day later, so a match on the habit alone would
  // wrongly report an overwrite.
  list_with(json::array({testing::check_in_json("ci-other", "h1", "2026-03-05")}));
  echo_write();
  const auto preview = log_habit_check_in(session, dek, day_of("h1"), false);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->action(), "log_habit_check_in");
  EXPECT_EQ(preview->value(), json({{"date", "2026-03-04"},
                                    {"habitId", "h1"},
                                    {"hasNote", false},
                                    {"overwritesExisting", false},
                                    {"status", "Complete"}}));
  // The preview has read the listing, so this checks for writes and not for calls of any kind.
  EXPECT_TRUE(writes().empty());

  const auto applied = log_habit_check_in(session, dek, day_of("h1"), true);
  ASSERT_TRUE(applied) << applied.error().display();
  const json sent = service.body_of("PUT", k_day);
  const std::string id = sent.at("id");
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(sent, json({{"status", "Complete"}, {"encryptedContent", sent.at("encryptedContent")}, {"id", id}}));
  // A missing note is sealed as an explicit null, so encryptedContent is sent with or without a
  // note.
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "habitcheckin:" + id), R"({"note":null})");
  // Fields that were not sent come back as null or an empty list, and the outcome holds no note
  // key.
  EXPECT_EQ(applied->value(), json({{"checklistItemIds", json::array()},
                                    {"date", "2026-03-04"},
                                    {"durationMinutes", nullptr},
                                    {"habitId", "h1"},
                                    {"id", id},
                                    {"status", "Complete"},
                                    {"value", nullptr}}));
}

TEST_F(CheckInsTest, ASecondCheckInOnTheDayOverwritesTheFirstUnderItsId) {
  list_with(json::array({testing::check_in_json("ci-1", "h1", "2026-03-04", {{"status", "Partial"}})}));
  echo_write();
  CheckInInput input = day_of("h1");
  input.status = "Partial";
  input.value = 2.5;
  input.duration_minutes = 40;
  input.checklist_item_ids = std::vector<std::string>{"i1", "i2"};
  input.note = SecretString("windy");
  const auto preview = log_habit_check_in(session, dek, input, false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->value().at("overwritesExisting"), true);
  EXPECT_EQ(preview->value().at("hasNote"), true);
  EXPECT_EQ(preview->value().at("status"), "Partial");

  const auto applied = log_habit_check_in(session, dek, input, true);
  ASSERT_TRUE(applied) << applied.error().display();
  const json sent = service.body_of("PUT", k_day);
  // Reusing ci-1 instead of making a new id ties the write to the entry already listed for that
  // day; the binding checked below follows from the same id.
  EXPECT_EQ(sent, json({{"status", "Partial"},
                        {"value", 2.5},
                        {"durationMinutes", 40},
                        {"checklistItemIds", {"i1", "i2"}},
                        {"encryptedContent", sent.at("encryptedContent")},
                        {"id", "ci-1"}}));
  EXPECT_EQ(opened_under(sent.at("encryptedContent"), "habitcheckin:ci-1"), json({{"note", "windy"}}));
  EXPECT_EQ(applied->value().at("value"), 2.5);
  EXPECT_EQ(applied->value().at("durationMinutes"), 40);
}

TEST_F(CheckInsTest, AHabitThatIsNotActiveTakesNoCheckIn) {
  // An empty listing covers both an unknown habit and an inactive one. The lookup cannot tell them
  // apart, hence the wording of the message.
  service.on_json("GET", k_week, json::array());
  for (const bool apply : {false, true}) {
    const auto outcome = log_habit_check_in(session, dek, day_of("h1"), apply);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is_api_status(404));
    EXPECT_EQ(outcome.error().message(), "habit h1 not found (active habits only)");
  }
  EXPECT_TRUE(writes().empty());
}

TEST_F(CheckInsTest, ClearingPreviewsWithoutRequestsAndDeletesWithoutALookup) {
  const auto preview = clear_habit_check_in(session, "h1", "2026-03-04", false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->action(), "clear_habit_check_in");
  EXPECT_EQ(preview->value(), json({{"date", "2026-03-04"}, {"habitId", "h1"}}));
  EXPECT_TRUE(service.calls().empty());

  service.on("DELETE", k_day, testing::reply(204, ""));
  const auto applied = clear_habit_check_in(session, "h1", "2026-03-04", true);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(applied->value(), json({{"cleared", true}, {"date", "2026-03-04"}, {"habitId", "h1"}}));
  // No GET came first, so clearing does not find out whether a check-in existed.
  EXPECT_EQ(service.calls(), std::vector<std::string>{std::string("DELETE ") + k_day});
}

TEST_F(CheckInsTest, DatesAndIdsThatWouldChangeThePathAreRefusedBeforeAnyWrite) {
  // As a path segment, ".." would step up from check-ins to the habit itself. Percent-encoding
  // does not change what dots mean, so the value has to be refused.
  const auto outcome = clear_habit_check_in(session, "h1", "..", true);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(service.calls().empty());
  // Slashes can be encoded, so this date goes out as one segment with each "/" turned into %2F.
  // The form of the date is left to the service.
  service.on("DELETE", "/api/habits/h1/check-ins/2026%2F03%2F04", testing::reply(204, ""));
  ASSERT_TRUE(clear_habit_check_in(session, "h1", "2026/03/04", true));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"DELETE /api/habits/h1/check-ins/2026%2F03%2F04"});
}

}  // namespace
}  // namespace korvella::core::habits
