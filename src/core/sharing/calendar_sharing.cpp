/*
 * Previews and carries out the sharing of a calendar's availability with one person. The preview
 * needs no session and just echoes its arguments with the tier, while share_calendar checks the
 * email, creates the grant through one endpoint call and shapes the answer into the outcome.
 */
#include "core/sharing/calendar_sharing.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/view/json_values.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

constexpr std::string_view k_tier = "free-busy";
constexpr std::string_view k_applied_note =
    "free/busy availability share \u2014 no content key is shared (start/end/status only)";

}  // namespace

OpOutcome share_calendar_preview(std::string_view calendar_id, std::string_view member_email,
                                 std::string_view note) {
  return OpOutcome::dry_run("share_calendar", {{"calendarId", calendar_id},
                                               {"memberEmail", member_email},
                                               {"note", note},
                                               {"tier", k_tier}});
}

Result<OpOutcome> share_calendar(session::Session& session, std::string_view calendar_id,
                                 std::string_view member_email) {
  const std::string_view email = trim_white_space(member_email);
  // Tested on the trimmed view, so three spaces fail just as an empty text does. The view points
  // into the caller's `member_email` and is copied into the request below.
  if (email.empty()) return std::unexpected(CliError::config("a member email is required"));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareGrant grant,
             endpoints::create_calendar_grant(
                 tokens, endpoints::ShareCalendarRequest{std::string(calendar_id), std::string(email)}));
  // Member, resource and status come from the grant the service answered, not from the arguments;
  // tier, note and `shared` are fixed here.
  return OpOutcome::applied({
      {"id", grant.id},
      {"memberEmail", view::text_or_null(grant.member_email)},
      {"memberUserId", view::text_or_null(grant.member_user_id)},
      {"note", k_applied_note},
      {"resourceId", grant.resource_id},
      {"resourceKind", grant.resource_kind},
      {"shared", true},
      {"status", grant.status},
      {"tier", k_tier},
  });
}

}  // namespace korvella::core::sharing
