/*
 * Opens an organization's sealed name and builds the JSON view of its record. The private key
 * yields a content key, which opens the name; a failure at any step becomes an empty optional
 * instead of an error. The view then shows that as a null name with a marker.
 */
#include "core/organizations/org_names.hpp"

#include <nlohmann/json.hpp>

#include "core/organizations/org_key.hpp"
#include "core/view/json_values.hpp"
#include "core/view/view_markers.hpp"
#include "crypto/org_keys.hpp"
#include "records/org_content.hpp"

namespace korvella::core::organizations {

std::optional<SecretString> open_org_name_with_key(const records::Organization& org, ByteView private_key) {
  if (!org.encrypted_name) return std::nullopt;
  const auto content_key = crypto::derive_org_content_key(private_key);
  if (!content_key) return std::nullopt;
  auto name = records::open_org_name(*org.encrypted_name, *content_key, org.id);
  if (!name) return std::nullopt;
  return std::move(name->name);
}

// The key is opened before the record is checked for a sealed name, so the grants are requested
// even when there is no name to open.
std::optional<SecretString> open_org_name(session::Session& session, const records::Organization& org) {
  const auto key = open_org_key(session, org);
  if (!key) return std::nullopt;
  return open_org_name_with_key(org, key->private_key);
}

nlohmann::json organization_view(const records::Organization& org, const std::optional<SecretString>& name,
                                 bool is_owner) {
  view::ViewContentStatus status;
  // The marker depends on `name` alone: the view does not tell a missing key from a name that
  // failed to open.
  if (!name) status.mark_undecryptable("name");
  nlohmann::json result = {
      {"id", org.id},
      {"ownerUserId", org.owner_user_id},
      {"isOwner", is_owner},
      {"keyEpoch", org.current_org_key_epoch},
      {"avatarColor", view::text_or_null(org.avatar_color)},
      {"avatarGlyph", view::text_or_null(org.avatar_glyph)},
      {"createdAt", view::text_or_null(org.created_at)},
      {"name", view::text_or_null(name)},
  };
  return view::apply_view_markers(std::move(result), std::move(status));
}

}  // namespace korvella::core::organizations
