/*
 * Fetches sharing records from the service and shapes them into JSON rows through the view
 * helpers. Each listing opens its own token session over the caller's session, and a failed fetch
 * returns its error before any row is built. The grant listing alone does more per record: it maps
 * the kind text, tries to recover the key and passes the verdict to the row.
 */
#include "core/sharing/share_listings.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "base/text.hpp"
#include "base/try.hpp"
#include "core/sharing/resource_key_recovery.hpp"
#include "core/view/sharing_views.hpp"
#include "endpoints/sharing.hpp"
#include "session/token_session.hpp"

namespace korvella::core::sharing {
namespace {

// Case is ignored, so "Task" and "task" both give Task; any other text gives nullopt, which makes
// the grant listing skip key recovery.
std::optional<records::ResourceKind> keyed_kind(std::string_view resource_kind) {
  const std::string lowered = ascii_lowercase(resource_kind);
  if (lowered == "task") return records::ResourceKind::Task;
  if (lowered == "project") return records::ResourceKind::Project;
  return std::nullopt;
}

}  // namespace

Result<nlohmann::json> list_grant_rows(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::GrantList list, endpoints::list_share_grants(tokens));
  // Started as an array because a default json value is null: an account with no grants then lists
  // as [].
  nlohmann::json rows = nlohmann::json::array();
  for (const records::ShareGrant& grant : list.grants) {
    // Stays unset for a kind without a key here, which keeps "not applicable" distinct from false.
    std::optional<bool> decryptable;
    if (const auto kind = keyed_kind(grant.resource_kind)) {
      // A key refused on trust does not count as one this account can use; a
      // trust file that does not read stops the listing.
      const auto key = recover_resource_key(session, session.dek, *kind, grant.resource_id);
      if (!key && key.error().kind() == CliError::Kind::Config) return std::unexpected(key.error());
      // Both layers must hold: a non-Config error and a successful lookup that found no key each
      // give false, so one unusable grant does not end the listing.
      decryptable = key && key->has_value();
    }
    rows.push_back(view::grant_row(grant, decryptable));
  }
  return rows;
}

Result<nlohmann::json> list_block_rows(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareBlockList list, endpoints::list_share_blocks(tokens));
  return view::id_created_at_rows(list.blocks);
}

// The kind arrives already typed and is turned back into text for the request, the reverse of what
// keyed_kind does for grants.
Result<nlohmann::json> list_member_rows(session::Session& session, records::ResourceKind kind,
                                        std::string_view resource_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ResourceMemberList list,
             endpoints::list_resource_members(tokens, resource_id, records::resource_kind_text(kind)));
  return view::resource_member_rows(list.members);
}

Result<nlohmann::json> list_link_rows(session::Session& session, std::string_view task_id) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ShareLinkList list, endpoints::list_share_links(tokens, task_id));
  return view::share_link_rows(list.links);
}

Result<nlohmann::json> list_claimed_invite_rows(session::Session& session) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::ClaimedInviteList list, endpoints::list_claimed_share_invites(tokens));
  return view::claimed_invite_rows(list.invites);
}

}  // namespace korvella::core::sharing
