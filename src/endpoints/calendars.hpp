#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "records/calendar_blocks.hpp"
#include "records/calendars.hpp"
#include "endpoints/calendar_bodies.hpp"
#include "endpoints/operation.hpp"

// Calendars and their time blocks. A block write that the service answers
// with a scheduling conflict (HTTP 409) gives the conflict, not an error; the
// block delete takes the recurrence scope as its second value, always sent.

namespace korvella::endpoints {

// clang-format off
#define KORVELLA_CALENDAR_ENDPOINTS(ROW)                                                                        \
  ROW(create_calendar_block, PostConflictAware,  "/api/calendar/blocks",         records::CalendarBlock, CreateCalendarBlockRequest) \
  ROW(update_calendar_block, PatchConflictAware, "/api/calendar/blocks/{}",      records::CalendarBlock, UpdateCalendarBlockRequest) \
  ROW(delete_calendar_block, Delete,             "/api/calendar/blocks/{}?recurrenceScope={}")                   \
  ROW(create_calendar,       Post,               "/api/calendars",               records::Calendar, CreateCalendarRequest) \
  ROW(update_calendar,       Put,                "/api/calendars/{}",            records::Calendar, UpdateCalendarRequest) \
  ROW(reseal_calendar,       PostNoContent,      "/api/calendars/{}/reseal",     ResealRequest)                   \
  ROW(archive_calendar,      PostEmpty,          "/api/calendars/{}/archive",    records::Calendar)               \
  ROW(unarchive_calendar,    PostEmpty,          "/api/calendars/{}/unarchive",  records::Calendar)               \
  ROW(delete_calendar,       Delete,             "/api/calendars/{}")
// clang-format on

KORVELLA_CALENDAR_ENDPOINTS(KORVELLA_DECLARE_OPERATION)

inline constexpr Endpoint k_calendar_endpoints[] = {KORVELLA_CALENDAR_ENDPOINTS(KORVELLA_LIST_ENDPOINT)};

// GET /api/calendar/blocks with "start" and "end" (YYYY-MM-DD) when given; the
// service picks the window otherwise.
[[nodiscard]] Result<records::CalendarBlockWindow> list_calendar_blocks(
    api::TokenSession& session, std::optional<std::string_view> start = std::nullopt,
    std::optional<std::string_view> end = std::nullopt);

// GET /api/calendars, with "includeArchived=true" when archived ones are wanted.
[[nodiscard]] Result<std::vector<records::Calendar>> list_calendars(api::TokenSession& session,
                                                                    bool include_archived = false);

}  // namespace korvella::endpoints
