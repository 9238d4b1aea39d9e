#include "core/sharing/share_responses.hpp"

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {

OpOutcome accept_grant_preview(std::string_view grant_id) {
  return OpOutcome::dry_run("accept_grant", {{"grantId", grant_id}});
}
OpOutcome block_grant_sender_preview(std::string_view grant_id) {
  return OpOutcome::dry_run("block_grant_sender", {{"grantId", grant_id}});
}
OpOutcome unblock_share_sender_preview(std::string_view block_id) {
  return OpOutcome::dry_run("unblock_share_sender", {{"blockId", block_id}});
}

Result<OpOutcome> accept_grant(session::Session& session, std::string_view grant_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareGrant grant, endpoints::accept_share_grant(tokens, grant_id));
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
