/*
 * Checks what the calendar calls send and how they report a conflict. One table describes a
 * request per operation; it is both registered through register_rows and compared with
 * k_calendar_endpoints. A second test varies the optional query values, and a third runs two block
 * writes against a loopback server that answers 409.
 */
#include "endpoints/calendars.hpp"

#include <gtest/gtest.h>

#include "support/endpoint_harness.hpp"
#include "support/loopback_server.hpp"

namespace korvella::endpoints {
namespace {

using namespace testing;

// Defined above k_calendar_rows_registered because initialisation within a file follows definition
// order, so the id is ready before the table is registered.
const std::string k_id(k_encoded_row_id);

// Shared by the create row and the conflict test; a changed value here must also be changed in
// that row's expected JSON.
CreateCalendarBlockRequest block() {
  CreateCalendarBlockRequest r;
  r.id = "b";
  r.encrypted_content = "c";
  r.starts_at = "s";
  r.ends_at = "e";
  return r;
}

// Carries no id, since update_calendar_block takes it as a separate argument and it ends up in the
// path.
UpdateCalendarBlockRequest block_update() {
  UpdateCalendarBlockRequest r;
  r.encrypted_content = "c";
  r.starts_at = "s";
  r.ends_at = "e";
  return r;
}

// Each row gives a name, the call, the method, the target and, where there is one, the body. The
// trailing false appears on exactly the rows whose path holds no row id, and their lambdas leave
// the id parameter unnamed.
std::vector<EndpointRow> calendar_rows() {
  using records::Calendar;
  return {
      {"list_calendar_blocks",
       record<records::CalendarBlockWindow>([](auto& s, auto) { return list_calendar_blocks(s); }), "GET",
       "/api/calendar/blocks", std::nullopt, Special::none, false},
      {"create_calendar_block", conflict_aware<records::CalendarBlock>([](auto& s, auto) {
         // Block create and update use conflict_aware because their result may hold an
         // api::Conflict in place of the record.
         return create_calendar_block(s, block());
       }),
       "POST", "/api/calendar/blocks",
       R"({"id":"b","encryptedContent":"c","startsAt":"s","endsAt":"e","allowSoftConflict":false})",
       Special::none, false},
      {"update_calendar_block", conflict_aware<records::CalendarBlock>([](auto& s, auto i) {
         return update_calendar_block(s, i, block_update());
       }),
       "PATCH", "/api/calendar/blocks/" + k_id,
       R"({"encryptedContent":"c","startsAt":"s","endsAt":"e","allowSoftConflict":false,)"
       R"("recurrenceScope":"ThisOccurrence"})"},
      {"delete_calendar_block",
       nothing([](auto& s, auto i) { return delete_calendar_block(s, i, "ThisAndFollowing"); }), "DELETE",
       "/api/calendar/blocks/" + k_id + "?recurrenceScope=ThisAndFollowing"},
      {"list_calendars", record<std::vector<Calendar>>([](auto& s, auto) { return list_calendars(s); }),
       "GET", "/api/calendars", std::nullopt, Special::none, false},
      {"create_calendar", record<Calendar>([](auto& s, auto) {
         return create_calendar(
             s, CreateCalendarRequest{"k", "c", std::nullopt, true, std::nullopt, std::nullopt});
       }),
       "POST", "/api/calendars", R"({"id":"k","encryptedContent":"c","isVisible":true})", Special::none,
       false},
      {"update_calendar", record<Calendar>([](auto& s, auto i) {
         // Setting one member gives a body of one key, even though the method is PUT.
         UpdateCalendarRequest r;
         r.sort_order = 2;
         return update_calendar(s, i, r);
       }),
       "PUT", "/api/calendars/" + k_id, R"({"sortOrder":2})"},
      {"reseal_calendar", nothing([](auto& s, auto i) { return reseal_calendar(s, i, ResealRequest{"c"}); }),
       "POST", "/api/calendars/" + k_id + "/reseal", R"({"encryptedContent":"c"})"},
      {"archive_calendar", record<Calendar>([](auto& s, auto i) { return archive_calendar(s, i); }), "POST",
       "/api/calendars/" + k_id + "/archive"},
      {"unarchive_calendar", record<Calendar>([](auto& s, auto i) { return unarchive_calendar(s, i); }),
       "POST", "/api/calendars/" + k_id + "/unarchive"},
      {"delete_calendar", nothing([](auto& s, auto i) { return delete_calendar(s, i); }), "DELETE",
       "/api/calendars/" + k_id},
  };
}

// The initialiser runs for its side effect, and nothing reads the constant, hence maybe_unused.
// Passing the function lets the rows be built on demand.
[[maybe_unused]] const bool k_calendar_rows_registered = register_rows(&calendar_rows);

TEST(CalendarEndpoints, EveryOperationAsTheTableSays) {
  const auto rows = calendar_rows();
  expect_endpoint_table(k_calendar_endpoints, rows);
}

TEST(CalendarEndpoints, QueriesCarryOnlyTheGivenValues) {
  struct Case {
    // Views suffice because they point at string literals, which outlive the lambdas that copy the
    // case.
    std::optional<std::string_view> start, end;
    bool archived;
    std::string blocks_target, calendars_target;
  };
  // In the first case the missing start leaves ?end=2026-01-11 with no stray separator, and
  // archived=false adds no includeArchived at all.
  const Case cases[] = {
      {std::nullopt, "2026-01-11", false, "/api/calendar/blocks?end=2026-01-11", "/api/calendars"},
      {"2026-01-05", "2026-01-11", true, "/api/calendar/blocks?start=2026-01-05&end=2026-01-11",
       "/api/calendars?includeArchived=true"},
  };
  for (const auto& c : cases) {
    // The expected target doubles as the row name, which tells the two cases apart.
    const EndpointRow rows[] = {
        {c.blocks_target, record<records::CalendarBlockWindow>([c](auto& s, auto) {
           return list_calendar_blocks(s, c.start, c.end);
         }),
         "GET", c.blocks_target, std::nullopt, Special::none, false},
        {c.calendars_target,
         record<std::vector<records::Calendar>>([c](auto& s, auto) { return list_calendars(s, c.archived); }),
         "GET", c.calendars_target, std::nullopt, Special::none, false},
    };
    expect_requests(rows);
  }
}

TEST(CalendarEndpoints, AConflictKeepsTheServicesBody) {
  // Replies are consumed in order, so create must run before update: the first gets the JSON
  // conflict, the second the plain text.
  LoopbackServer server(
      in_order({reply(409, R"({"conflicts":[{"id":"b2"}]})"), reply(409, "busy, not JSON")}));
  FakeRetryTiming timing;
  FakeTokenSession session(test_client(server.base_url(), timing));
  auto with_body = create_calendar_block(session, block());
  // A 409 arrives as a successful result holding a Conflict, not as an error. The assertion must
  // precede the dereference below.
  ASSERT_TRUE(with_body) << with_body.error().display();
  ASSERT_TRUE(std::holds_alternative<api::Conflict>(*with_body));
  EXPECT_EQ(std::get<api::Conflict>(*with_body).json_text(), R"({"conflicts":[{"id":"b2"}]})");
  auto without_body = update_calendar_block(session, "b", block_update());
  ASSERT_TRUE(without_body) << without_body.error().display();
  // A body that is not JSON still produces a Conflict, with "null" as its text. std::get throws if
  // another alternative is held.
  EXPECT_EQ(std::get<api::Conflict>(*without_body).json_text(), "null");
}

}  // namespace
}  // namespace korvella::endpoints
