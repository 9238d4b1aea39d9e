#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "base/secret.hpp"
#include "records/organizations.hpp"
#include "session/session.hpp"

namespace korvella::core::organizations {

// The organization's name opened with the content key derived from the given
// private key; nothing when there is no sealed name or any step fails.
std::optional<SecretString> open_org_name_with_key(const records::Organization& org, ByteView private_key);

// The name when this session can open the organization key (one key-grant
// request per call), else nothing. Never fails: a member who is not an admin
// simply gets no name.
std::optional<SecretString> open_org_name(session::Session& session, const records::Organization& org);

// {"id", "ownerUserId", "isOwner", "keyEpoch", "avatarColor", "avatarGlyph",
// "createdAt", "name"}, with "__undecryptable": ["name"] when no name was opened.
nlohmann::json organization_view(const records::Organization& org, const std::optional<SecretString>& name,
                                  bool is_owner);

}  // namespace korvella::core::organizations
