/*
 * Runs calendar creates, updates, archiving and deletes against a fake service that keeps one
 * calendar, c1, as state. A calendar's name travels sealed under "calendar:" plus its id, and a
 * new name goes out in a reseal request, apart from the plain metadata sent by PUT. Updates look
 * the calendar up in the listing, even for a preview, while archive, unarchive and delete preview
 * from the id alone.
 */
#include "core/calendars/calendars.hpp"

#include "support/planner_fixtures.hpp"

namespace korvella::core::calendars {
namespace {

using nlohmann::json;

// Archived calendars have to be listed too, or an update of one would end as not found.
constexpr const char* k_listing = "/api/calendars?includeArchived=true";

class CalendarsTest : public testing::PlannerOpsTest {
 protected:
  // Calendar "c1" named `name` (sealed under `key`), listed among all calendars;
  // a reseal changes what later listings show.
  void hold_c1(std::string_view name, const json& extra = json::object()) {
    m_c1 = testing::calendar_json("c1", extra);
    m_c1["encryptedContent"] = testing::sealed_json({{"name", name}}, dek, "calendar:c1");
    // Built per request from m_c1, not once here, so that a reseal, a PUT or a direct change by a
    // test shows up.
    service.on("GET", k_listing, [this](const testing::ReceivedRequest&) {
      return testing::reply(200, json::array({testing::calendar_json("c0", {{"isDefault", true}}), m_c1}).dump());
    });
    // The 204 brings no calendar back, so after a rename alone the result has to come from a
    // second listing.
    service.on("POST", "/api/calendars/c1/reseal", [this](const testing::ReceivedRequest& r) {
      m_c1["encryptedContent"] = json::parse(r.body).at("encryptedContent");
      return testing::reply(204, "");
    });
    // update() merges the sent fields over the stored ones, so fields missing from the body keep
    // their value.
    service.on("PUT", "/api/calendars/c1", [this](const testing::ReceivedRequest& r) {
      m_c1.update(json::parse(r.body));
      return testing::reply(200, m_c1.dump());
    });
  }
  // State of the fake service, read and changed by the handlers that hold_c1 registers. Call
  // hold_c1 before changing it, as that call overwrites it.
  json m_c1;
};

TEST_F(CalendarsTest, ACreateSealsTheNameAloneUnderANewIdAndSendsOnlyWhatIsGiven) {
  service.on("POST", "/api/calendars", [](const testing::ReceivedRequest& r) {
    const json body = json::parse(r.body);
    return testing::reply(
        200, testing::calendar_json(body.at("id").get<std::string>(), {{"encryptedContent", body.at("encryptedContent")}})
                 .dump());
  });
  // An empty name is sealed as it is, not taken for a missing one.
  const auto outcome = create_calendar(session, dek, {.name = SecretString(""), .sort_order = 3, .kind = "Planning"});
  ASSERT_TRUE(outcome) << outcome.error().display();
  const json sent = service.body_of("POST", "/api/calendars");
  const std::string id = sent.at("id");
  EXPECT_EQ(id[14], '7');
  EXPECT_EQ(sent, json({{"id", id}, {"encryptedContent", sent.at("encryptedContent")}, {"sortOrder", 3}, {"kind", "Planning"}}));
  EXPECT_EQ(opened_text(sent.at("encryptedContent"), "calendar:" + id), R"({"name":""})");
  EXPECT_EQ(outcome->value().at("name"), "");
}

TEST_F(CalendarsTest, ARenameAloneResealsAndReadsTheCalendarBack) {
  hold_c1("Work");
  const auto outcome = update_calendar(session, dek, "c1", {.name = SecretString("Deep work")}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The first listing finds the calendar, the second supplies the outcome.
  EXPECT_EQ(service.calls(), (std::vector<std::string>{std::string("GET ") + k_listing, "POST /api/calendars/c1/reseal",
                                                        std::string("GET ") + k_listing}));
  EXPECT_EQ(opened_text(service.body_of("POST", "/api/calendars/c1/reseal").at("encryptedContent"), "calendar:c1"),
            R"({"name":"Deep work"})");
  EXPECT_EQ(outcome->value().at("name"), "Deep work");
}

TEST_F(CalendarsTest, ARenameWithMetadataResealsFirstThenPutsOnlyTheGivenMetadata) {
  hold_c1("Work");
  const auto outcome =
      update_calendar(session, dek, "c1", {.name = SecretString("Home"), .color_token = "red"}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // The order matters: the PUT answers with the stored calendar, so a PUT sent first would reply
  // with the name still sealed as "Work".
  EXPECT_EQ(writes(), (std::vector<std::string>{"POST /api/calendars/c1/reseal", "PUT /api/calendars/c1"}));
  EXPECT_EQ(service.body_of("PUT", "/api/calendars/c1"), json({{"colorToken", "red"}}));
  EXPECT_EQ(outcome->value().at("colorToken"), "red");
  EXPECT_EQ(outcome->value().at("name"), "Home");

  ASSERT_TRUE(update_calendar(session, dek, "c1", {.sort_order = 9}, true));
  EXPECT_EQ(service.body_of("PUT", "/api/calendars/c1"), json({{"sortOrder", 9}}));
}

TEST_F(CalendarsTest, AnUpdateWithNothingWritesNothingAndAnswersTheListedCalendar) {
  hold_c1("Work", {{"isArchived", true}});
  const auto outcome = update_calendar(session, dek, "c1", {}, true);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_TRUE(writes().empty());
  // An empty update still lists twice, once to find the calendar and once to answer with it.
  EXPECT_EQ(service.count_of("GET", k_listing), 2u);
  EXPECT_EQ(outcome->value().at("isArchived"), true);
}

TEST_F(CalendarsTest, ACalendarGoneAfterTheRenameIsReportedAsSuch) {
  hold_c1("Work");
  int listings = 0;
  // Takes over from the listing of hold_c1: the first call holds c1, later ones are empty. The
  // counter is captured by reference, so the handler must not run after this test body ends.
  service.on("GET", k_listing, [&](const testing::ReceivedRequest&) {
    return testing::reply(200, (listings++ == 0 ? json::array({m_c1}) : json::array()).dump());
  });
  const auto outcome = update_calendar(session, dek, "c1", {.name = SecretString("x")}, true);
  ASSERT_FALSE(outcome);
  // The service sends no 404 here; its empty 200 listing is turned into one. The words "after
  // update" set it apart from a calendar missing at the start.
  EXPECT_TRUE(outcome.error().is_api_status(404));
  EXPECT_EQ(outcome.error().message(), "calendar c1 not found after update");
}

TEST_F(CalendarsTest, PreviewsReadTheCalendarAndWriteNothing) {
  hold_c1("Work", {{"colorToken", "blue"}, {"kind", "Subscription"}});
  const auto hide = update_calendar(session, dek, "c1", {.is_visible = false}, false);
  ASSERT_TRUE(hide) << hide.error().display();
  EXPECT_EQ(hide->action(), "update_calendar");
  // proposed is the current calendar with the change laid over it: isVisible goes from true to
  // false and the rest stays. kind is shown in proposed but not in current.
  EXPECT_EQ(hide->value(), json({{"current", {{"colorToken", "blue"}, {"isDefault", false}, {"isVisible", true}, {"name", "Work"}}},
                                 {"id", "c1"},
                                 {"proposed",
                                  {{"colorToken", "blue"},
                                   {"isDefault", false},
                                   {"isVisible", false},
                                   {"kind", "Subscription"},
                                   {"name", "Work"}}},
                                 {"renamed", false}}));

  // Sealed with another key, the name cannot be opened with dek. The preview then shows null
  // instead of failing, and a newly given name still fills proposed.
  m_c1["encryptedContent"] = testing::sealed_json({{"name", "Work"}}, testing::key_of(0x99), "calendar:c1");
  const auto locked = update_calendar(session, dek, "c1", {}, false);
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->value().at("current").at("name"), nullptr);
  EXPECT_EQ(locked->value().at("proposed").at("name"), nullptr);
  const auto renamed = update_calendar(session, dek, "c1", {.name = SecretString("Mine")}, false);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->value().at("proposed").at("name"), "Mine");
  EXPECT_EQ(renamed->value().at("renamed"), true);

  const auto missing = update_calendar(session, dek, "c9", {}, false);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_api_status(404));
  EXPECT_EQ(missing.error().message(), "calendar c9 not found");
  EXPECT_TRUE(writes().empty());
}

TEST_F(CalendarsTest, ArchiveUnarchiveAndDeletePreviewAnyIdAndApplyWithOneRequest) {
  struct Case {
    const char* action;
    // Gives the three calls one shape, as delete takes no key while the others do.
    std::function<Result<OpOutcome>(bool)> run;
    const char* note;
    const char* request;
  };
  const Case cases[] = {
      {"archive_calendar", [&](bool a) { return archive_calendar(session, dek, "c1", a); },
       "Hides the calendar; its blocks stay attached. The default calendar cannot be archived.",
       "POST /api/calendars/c1/archive"},
      {"unarchive_calendar", [&](bool a) { return unarchive_calendar(session, dek, "c1", a); },
       "Restores the calendar and makes it visible again.", "POST /api/calendars/c1/unarchive"},
      {"delete_calendar", [&](bool a) { return delete_calendar(session, "c1", a); },
       "Blocks in this calendar move to the default calendar. The default itself cannot be deleted.",
       "DELETE /api/calendars/c1"},
  };
  for (const Case& c : cases) {
    const auto preview = c.run(false);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->action(), c.action);
    EXPECT_EQ(preview->value(), json({{"id", "c1"}, {"note", c.note}}));
  }
  // Has to come before the writes below. Previewing never looked for c1, so an unknown id would
  // preview as well.
  EXPECT_TRUE(service.calls().empty());

  service.on_json("POST", "/api/calendars/c1/archive", testing::calendar_json("c1", {{"isArchived", true}, {"isVisible", false}}));
  service.on_json("POST", "/api/calendars/c1/unarchive", testing::calendar_json("c1"));
  // A delete goes by the status: this body does not parse and still must not make it fail.
  service.on("DELETE", "/api/calendars/c1", testing::reply(200, "not json"));
  for (const Case& c : cases) {
    const auto applied = c.run(true);
    ASSERT_TRUE(applied) << c.action << ": " << applied.error().display();
    EXPECT_EQ(service.calls().back(), c.request);
  }
  // Archive answers with the calendar from the reply, delete with an outcome made from the id.
  EXPECT_EQ(archive_calendar(session, dek, "c1", true)->value().at("isVisible"), false);
  EXPECT_EQ(delete_calendar(session, "c1", true)->value(), json({{"deleted", true}, {"id", "c1"}}));
}

}  // namespace
}  // namespace korvella::core::calendars
