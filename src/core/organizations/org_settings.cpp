/*
 * Changes an organization's name or its avatar, and reports the organization as the service
 * answers it. Without apply, both operations return a preview before the service is asked to
 * change anything. They differ in what they need: the name is sealed under a key derived from the
 * organization's private key, so renaming must obtain that key first, while the avatar is sent as
 * given and needs none.
 */
#include "core/organizations/org_settings.hpp"

#include <nlohmann/json.hpp>

#include "core/organizations/org_key.hpp"
#include "core/organizations/org_names.hpp"
#include "core/organizations/org_reads.hpp"
#include "core/view/json_values.hpp"
#include "crypto/org_keys.hpp"
#include "endpoints/organizations.hpp"
#include "records/org_content.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {

Result<OpOutcome> rename_organization(session::Session& session, std::string_view org_id,
                                      std::string_view new_name, bool apply) {
  // Comes before the dry-run branch because the preview opens the current name with this key, so a
  // failure here ends a dry run too.
  TRY_ASSIGN(const OrgWithKey found, org_for_session(session, org_id));
  if (!apply) {
    return OpOutcome::dry_run("rename_org",
                              {{"id", org_id},
                               {"currentName", view::text_or_null(open_org_name_with_key(
                                                   found.org, found.key.private_key))},
                               {"proposedName", new_name}});
  }
  TRY_ASSIGN(const SecretBytes content_key, crypto::derive_org_content_key(found.key.private_key));
  // The epoch must pass this check and fit one byte before it goes into the sealed name; a refusal
  // returns before anything is sent.
  TRY_ASSIGN(const std::uint8_t epoch, check_org_key_epoch(found.org.current_org_key_epoch));
  TRY_ASSIGN(std::string sealed, records::seal_org_name(new_name, content_key, found.org.id, epoch));
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Organization answered,
             endpoints::rename_organization(tokens, org_id, {std::move(sealed)}));
  // The owner is shown as the listing shows it, not as a constant.
  return OpOutcome::applied(answered_organization_view(session, answered, ByteView(found.key.private_key)));
}

Result<OpOutcome> set_org_avatar(session::Session& session, std::string_view org_id,
                                 const std::optional<std::string>& color, const std::optional<std::string>& glyph,
                                 bool apply) {
  // The preview shows only the proposed values, as the current avatar is not read.
  if (!apply) {
    return OpOutcome::dry_run("set_org_avatar", {{"id", org_id},
                                                 {"color", view::text_or_null(color)},
                                                 {"glyph", view::text_or_null(glyph)}});
  }
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::Organization answered,
             endpoints::set_organization_avatar(tokens, org_id, {color, glyph}));
  // No organization key was obtained on this path, so the view is given none, unlike after a
  // rename.
  return OpOutcome::applied(answered_organization_view(session, answered, std::nullopt));
}

}  // namespace korvella::core::organizations
