/*
 * Drives creating, updating and deleting calendar blocks against a scripted service, then checks
 * the requests sent and the outcome returned. At the center is the binding a block's content is
 * sealed under: "series:" plus the series id for a recurring block, "calendarblock:" plus the
 * block id otherwise. Tests open the captured content under the expected binding to prove the
 * choice. The last argument of an update or a delete is the apply flag, and with false the call
 * returns a preview.
 */
#include "core/calendars/calendar_blocks.hpp"

#include "support/planner_fixtures.hpp"

namespace korvella::core::calendars {
namespace {

using nlohmann::json;

constexpr const char* k_blocks = "/api/calendar/blocks";
// Every day a block can be on, wherever it is and wherever it moves to.
constexpr const char* k_window = "/api/calendar/blocks?start=0001-01-01&end=9999-12-31";

class CalendarBlocksTest : public testing::PlannerOpsTest {
 protected:
  // The service answers a write with a block made from the body.
  void echo_writes() {
    // A create names its id in the body, but an update carries it in the path, so the PATCH
    // handler needs the id given here: a body without an id is answered as block b1.
    auto echo = [](std::string fallback_id) {
      return [fallback_id](const testing::ReceivedRequest& r) {
        const json body = json::parse(r.body);
        json extra = {{"encryptedContent", body.at("encryptedContent")}};
        // The reply has to name the series when the request did, since its content is then sealed
        // under that series.
        if (body.contains("recurrenceSeriesId")) extra["recurrenceSeriesId"] = body.at("recurrenceSeriesId");
        const std::string id = body.contains("id") ? body.at("id").get<std::string>() : fallback_id;
        return testing::reply(200, testing::calendar_block_json(id, extra).dump());
      };
    };
    service.on("POST", k_blocks, echo(""));
    service.on("PATCH", "/api/calendar/blocks/b1", echo("b1"));
  }

  void list_window(const json& blocks) {
    service.on_json("GET", k_window,
                    {{"startsAt", "0001-01-01T00:00:00Z"}, {"endsAt", "9999-12-31T23:59:59.999Z"}, {"blocks", blocks}});
  }
};

NewCalendarBlock block_titled(std::string_view title) {
  NewCalendarBlock block;
  block.content.title = SecretString(title);
  block.timing.starts_at = "2026-06-05T14:00:00Z";
  block.timing.ends_at = "2026-06-05T15:00:00Z";
  return block;
}

// The end stays at 16:00 whatever start is given. The title is filled in because an update seals
// the content afresh, even when just the times move.
CalendarBlockChanges move_to(std::string_view starts_at) {
  CalendarBlockChanges changes;
  changes.content.title = SecretString("Standup");
  changes.timing.starts_at = std::string(starts_at);
  changes.timing.ends_at = "2026-06-05T16:00:00Z";
  return changes;
}

TEST_F(CalendarBlocksTest, AWeeklyBlockMakesASeriesAndSealsUnderIt) {
  echo_writes();
  NewCalendarBlock block = block_titled("Standup");
  block.timing.recurrence.frequency = "Weekly";
  block.timing.recurrence.count = 4;
  block.timing.reminder_minutes_before = std::vector<std::int32_t>{15, 0};
  const auto outcome = create_calendar_block(session, dek, block);
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("POST", k_blocks);
  const std::string id = sent.at("id"), series = sent.at("recurrenceSeriesId");
  EXPECT_NE(id, series);
  // In the 8-4-4-4-12 text form of a UUID, index 14 (8 + 1 + 4 + 1) is the version digit, so this
  // expects a version 7 id.
  EXPECT_EQ(series[14], '7');
  // Comparing the whole object also fails on an extra field. Generated ids and sealed text cannot
  // be written down here, so they are taken from the request itself. allowSoftConflict goes out as
  // false although the block never set it.
  EXPECT_EQ(sent, json({{"id", id},
                        {"encryptedContent", sent.at("encryptedContent")},
                        {"startsAt", "2026-06-05T14:00:00Z"},
                        {"endsAt", "2026-06-05T15:00:00Z"},
                        {"allowSoftConflict", false},
                        {"recurrenceFrequency", "Weekly"},
                        {"recurrenceCount", 4},
                        {"recurrenceSeriesId", series},
                        {"reminderMinutesBefore", {15, 0}}}));
  EXPECT_EQ(opened_under(sent.at("encryptedContent"), "series:" + series), json({{"title", "Standup"}}));
  EXPECT_EQ(outcome->value().at("title"), "Standup");
}

TEST_F(CalendarBlocksTest, ABlockThatDoesNotRecurIsSealedUnderItsOwnId) {
  echo_writes();
  // Two ways not to recur: no frequency at all, and a mixed-case "NoNe". The second must not start
  // a series, yet is sent on exactly as spelled.
  for (const std::optional<std::string>& frequency : {std::optional<std::string>{}, std::optional<std::string>{"NoNe"}}) {
    NewCalendarBlock block = block_titled("Focus");
    block.timing.recurrence.frequency = frequency;
    ASSERT_TRUE(create_calendar_block(session, dek, block));
    const json sent = service.body_of("POST", k_blocks);
    EXPECT_FALSE(sent.contains("recurrenceSeriesId"));
    EXPECT_EQ(sent.contains("recurrenceFrequency"), frequency.has_value());
    if (frequency) {
      EXPECT_EQ(sent.at("recurrenceFrequency"), "NoNe");
    }
    EXPECT_EQ(opened_under(sent.at("encryptedContent"), "calendarblock:" + sent.at("id").get<std::string>()),
              json({{"title", "Focus"}}));
  }
}

TEST_F(CalendarBlocksTest, LocationAndDescriptionAreTrimmedAndABlankOneIsLeftOut) {
  echo_writes();
  NewCalendarBlock block = block_titled("  Lunch ");
  // Nothing but blanks trims to empty, so no location key may appear in the sealed text.
  block.content.location = SecretString(" \t ");
  block.content.description = SecretString("\n with Bo  ");
  ASSERT_TRUE(create_calendar_block(session, dek, block));
  const json sent = service.body_of("POST", k_blocks);
  // Compares text, not parsed JSON, because the key order counts: title comes before description,
  // where a plain nlohmann::json object would sort them the other way round. The title keeps its
  // blanks, while the description loses those around "with Bo".
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "calendarblock:" + sent.at("id").get<std::string>()),
            R"({"title":"  Lunch ","description":"with Bo"})");
}

TEST_F(CalendarBlocksTest, AConflictIsAnOutcomeCarryingTheReportOrNull) {
  const json report = {{"type", "calendar-conflict"}, {"classification", "soft"}, {"conflictCount", 1}};
  // A body that parses is handed on as the report; one that does not, such as "busy", becomes
  // null. The explicit std::string and json(nullptr) give both pairs the same type, which the
  // braced list needs.
  for (const auto& [body, expected] : {std::pair{report.dump(), report}, std::pair{std::string("busy"), json(nullptr)}}) {
    service.on("POST", k_blocks, testing::reply(409, body));
    const auto outcome = create_calendar_block(session, dek, block_titled("Clash"));
    // A 409 still counts as a successful Result; callers tell it apart by the kind, not by the
    // error branch.
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->kind(), OpOutcome::Kind::Conflict);
    EXPECT_EQ(outcome->value(), expected);
  }
  EXPECT_EQ(service.count_of("POST", k_blocks), 2u);  // never repeated by itself
}

TEST_F(CalendarBlocksTest, AnUpdatePreviewIsBuiltFromTheInputsAlone) {
  CalendarBlockChanges changes = move_to("2026-06-05T15:00:00Z");
  changes.timing.korvella_calendar_id = "cal-2";
  const auto single = update_calendar_block(session, dek, "b1", changes, false);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->action(), "update_calendar_block");
  // The preview fills in what was not given: taskId is null, the scope is ThisOccurrence, and
  // recurring is false as no series id was passed.
  EXPECT_EQ(single->value(), json({{"id", "b1"},
                                   {"proposed",
                                    {{"endsAt", "2026-06-05T16:00:00Z"},
                                     {"korvellaCalendarId", "cal-2"},
                                     {"startsAt", "2026-06-05T15:00:00Z"},
                                     {"taskId", nullptr},
                                     {"title", "Standup"}}},
                                   {"recurrenceScope", "ThisOccurrence"},
                                   {"recurring", false}}));
  changes.recurrence_series_id = "s1";
  changes.recurrence_scope = "EntireSeries";
  const auto series = update_calendar_block(session, dek, "b1", changes, false);
  ASSERT_TRUE(series);
  EXPECT_EQ(series->value().at("recurring"), true);
  EXPECT_EQ(series->value().at("recurrenceScope"), "EntireSeries");
  // Not even the listing is read, so a preview cannot tell that b1 belongs to a series when the
  // caller leaves the series id out.
  EXPECT_TRUE(service.calls().empty());
}

TEST_F(CalendarBlocksTest, AnUpdateWithItsSeriesIdSealsUnderTheSeriesWithoutALookup) {
  echo_writes();
  CalendarBlockChanges changes = move_to("2026-06-05T15:00:00Z");
  changes.recurrence_series_id = "s1";
  changes.timing.recurrence.frequency = "Weekly";
  const auto outcome = update_calendar_block(session, dek, "b1", changes, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(service.calls(), std::vector<std::string>{"PATCH /api/calendar/blocks/b1"});
  const json sent = service.body_of("PATCH", "/api/calendar/blocks/b1");
  // The block id is missing from the body because the path already holds it. The scope goes out
  // with its default value.
  EXPECT_EQ(sent, json({{"encryptedContent", sent.at("encryptedContent")},
                        {"startsAt", "2026-06-05T15:00:00Z"},
                        {"endsAt", "2026-06-05T16:00:00Z"},
                        {"allowSoftConflict", false},
                        {"recurrenceFrequency", "Weekly"},
                        {"recurrenceScope", "ThisOccurrence"},
                        {"recurrenceSeriesId", "s1"}}));
  EXPECT_EQ(opened_under(sent.at("encryptedContent"), "series:s1"), json({{"title", "Standup"}}));
}

TEST_F(CalendarBlocksTest, WithoutASeriesIdTheListingDecidesTheBinding) {
  echo_writes();
  struct Case {
    json listed;
    std::string binding;
  };
  const Case cases[] = {
      {testing::calendar_block_json("b1", {{"recurrenceSeriesId", "s7"}, {"recurrenceFrequency", "Daily"}}),
       "series:s7"},
      {testing::calendar_block_json("b1"), "calendarblock:b1"},
  };
  for (const Case& c : cases) {
    // The times are the service's to read: the lookup does not depend on them.
    for (const char* start : {"1970-01-01T00:00:00Z", "tomorrow"}) {
      // b0 comes first so that the lookup has to match on the id; taking the first entry would
      // miss series s7. Each round's listing has to replace the last one, or the second case would
      // still see that series.
      list_window(json::array({testing::calendar_block_json("b0"), c.listed}));
      const auto outcome = update_calendar_block(session, dek, "b1", move_to(start), true);
      ASSERT_TRUE(outcome) << outcome.error().display();
      const json sent = service.body_of("PATCH", "/api/calendar/blocks/b1");
      EXPECT_EQ(sent.at("startsAt"), start);
      // The looked-up series id picks the binding but is not sent, unlike one the caller passes.
      EXPECT_FALSE(sent.contains("recurrenceSeriesId"));
      EXPECT_EQ(opened_under(sent.at("encryptedContent"), c.binding), json({{"title", "Standup"}})) << c.binding;
    }
  }
}

TEST_F(CalendarBlocksTest, ABlockWhoseSeriesCannotBeKnownIsRefusedBeforeAnyWrite) {
  // The listing answers but holds just b0, which leaves the series of b1 unknown. The binding
  // cannot be chosen then, so the update stops instead of sealing under a guess.
  list_window(json::array({testing::calendar_block_json("b0")}));
  const auto unlisted = update_calendar_block(session, dek, "b1", move_to("2026-06-05T15:00:00Z"), true);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().kind(), CliError::Kind::Refused);
  EXPECT_EQ(unlisted.error().message(),
            "cannot tell whether calendar block b1 belongs to a recurring series (the block listing does not hold "
            "it); pass its series id to move it");
  // Checks writes and not all calls, as the lookup itself makes a GET.
  EXPECT_TRUE(writes().empty());
}

TEST_F(CalendarBlocksTest, ADeletePreviewsOrDeletesWithTheScopeInTheQuery) {
  // No key is passed, since a delete seals nothing. A missing scope falls back to ThisOccurrence.
  const auto preview = delete_calendar_block(session, "b1", std::nullopt, false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->action(), "delete_calendar_block");
  EXPECT_EQ(preview->value(), json({{"id", "b1"}, {"recurrenceScope", "ThisOccurrence"}}));
  EXPECT_TRUE(service.calls().empty());

  service.on("DELETE", "/api/calendar/blocks/b1?recurrenceScope=EntireSeries", testing::reply(204, ""));
  const auto applied = delete_calendar_block(session, "b1", std::string("EntireSeries"), true);
  ASSERT_TRUE(applied) << applied.error().display();
  // The 204 has no body, so this outcome is built from the arguments.
  EXPECT_EQ(applied->value(), json({{"deleted", true}, {"id", "b1"}, {"recurrenceScope", "EntireSeries"}}));
  EXPECT_EQ(service.calls(), std::vector<std::string>{"DELETE /api/calendar/blocks/b1?recurrenceScope=EntireSeries"});
}

}  // namespace
}  // namespace korvella::core::calendars
