#pragma once

#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// A calendar's free/busy availability shared with a person: the start, end and
// status of its blocks, which the service holds in plain already. No key is
// sealed and no role signed.
namespace korvella::core::sharing {

inline constexpr std::string_view k_share_calendar_note =
    "Shares this calendar's free/busy availability (start/end/status only) \u2014 NO content key is shared.";

// Preview "share_calendar": {calendarId, memberEmail (as given), note, tier}.
OpOutcome share_calendar_preview(std::string_view calendar_id, std::string_view member_email,
                                 std::string_view note);

// Config "a member email is required" for a blank email, before any request.
// Applied: {id, memberEmail, memberUserId, note, resourceId, resourceKind,
// shared, status, tier}.
[[nodiscard]] Result<OpOutcome> share_calendar(session::Session& session, std::string_view calendar_id,
                                               std::string_view member_email);

}  // namespace korvella::core::sharing
