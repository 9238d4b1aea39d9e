/*
 * Turns a recipient's three answers to shares into outcomes, each through a pair of functions. The
 * preview takes no session, so it cannot send anything; its counterpart opens a token session,
 * makes one endpoint call and reports the result. When that call fails the error returns at once,
 * so an applied outcome is built only after the call has succeeded.
 */
#include "core/sharing/share_responses.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/try.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

OpOutcome accept_grant_preview(std::string_view grant_id) {
  return OpOutcome::dry_run("accept_grant", {{"grantId", grant_id}});
}
OpOutcome block_grant_sender_preview(std::string_view grant_id, std::optional<std::string_view> note) {
  nlohmann::json preview{{"grantId", grant_id}};
  // Without a note the field is left out rather than set to null: grant g1 alone previews as
  // {"grantId": "g1"}.
  if (note) preview["note"] = *note;
  return OpOutcome::dry_run("block_grant_sender", std::move(preview));
}
OpOutcome unblock_share_sender_preview(std::string_view block_id, std::optional<std::string_view> note) {
  nlohmann::json preview{{"blockId", block_id}};
  if (note) preview["note"] = *note;
  return OpOutcome::dry_run("unblock_share_sender", std::move(preview));
}

Result<OpOutcome> accept_grant(session::Session& session, std::string_view grant_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareGrant grant, endpoints::accept_share_grant(tokens, grant_id));
  // These fields come from the grant the service answered with; only `accepted` is fixed here.
  return OpOutcome::applied({{"accepted", true},
                             {"id", grant.id},
                             {"resourceId", grant.resource_id},
                             {"resourceKind", grant.resource_kind},
                             {"status", grant.status}});
}

Result<OpOutcome> block_grant_sender(session::Session& session, std::string_view grant_id) {
  session::TokenSessionOf tokens(session);
  TRY(endpoints::block_grant_sender(tokens, grant_id));
  return OpOutcome::applied({{"blocked", true}, {"grantId", grant_id}});
}

Result<OpOutcome> unblock_share_sender(session::Session& session, std::string_view block_id) {
  session::TokenSessionOf tokens(session);
  TRY(endpoints::delete_share_block(tokens, block_id));
  return OpOutcome::applied({{"id", block_id}, {"unblocked", true}});
}

}  // namespace korvella::core::sharing
