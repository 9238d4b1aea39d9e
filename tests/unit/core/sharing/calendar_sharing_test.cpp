/*
 * Checks that sharing a calendar sends the right request and reports the service's answer, and
 * that the preview merely restates its arguments. The real call trims the email and refuses an
 * empty one before anything is sent. The preview takes no session, so it can neither reach the
 * service nor validate against it.
 */
#include "core/sharing/calendar_sharing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_service.hpp"
#include "support/sharing_fixtures.hpp"

namespace korvella::core::sharing {
namespace {

using namespace testing;

constexpr std::string_view k_grants = "/api/sharing/calendar/grants";

TEST(CalendarSharing, TheCalendarIsNamedAsTheConnectionAndTheEmailIsTrimmed) {
  FakeService service;
  const TestAccount me = make_account(0x11);
  session::Session session = session_for(service, me.dek);
  service.on("POST", k_grants,
             reply(201, R"({"id":"g1","resourceId":"c1","resourceKind":"calendar","status":"pending",
                                       "direction":"outgoing","memberType":"user"})"));
  auto outcome = share_calendar(session, "c1", "  kim@example.com ");
  ASSERT_TRUE(outcome) << outcome.error().display();
  // Comparing the whole text also proves that no further field is sent, such as the tier.
  EXPECT_EQ(service.body_of("POST", k_grants).dump(), R"({"connectionId":"c1","memberEmail":"kim@example.com"})");
  // An answer without the member's address or id still shows both keys.
  EXPECT_EQ(outcome->value().at("memberEmail"), nullptr);
  EXPECT_EQ(outcome->value().at("memberUserId"), nullptr);
  // The service's answer holds no tier, so this value is supplied by the sharing code itself.
  EXPECT_EQ(outcome->value().at("tier"), "free-busy");
  EXPECT_EQ(outcome->value().at("status"), "pending");

  auto blank = share_calendar(session, "c1", " \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "configuration error: a member email is required");
  // The count is still 1 from the first call: a blank email never reaches the service.
  EXPECT_EQ(service.count_of("POST", k_grants), 1u);
}

TEST(CalendarSharing, ThePreviewShowsTheArgumentsAsGiven) {
  // The blanks around the email survive here, whereas the real call removes them.
  const OpOutcome preview = share_calendar_preview("c1", "  kim@example.com ", "note");
  EXPECT_EQ(preview.action(), "share_calendar");
  EXPECT_EQ(preview.value(), (nlohmann::json{{"calendarId", "c1"},
                                             {"memberEmail", "  kim@example.com "},
                                             {"note", "note"},
                                             {"tier", "free-busy"}}));
}

}  // namespace
}  // namespace korvella::core::sharing
