#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "core/op_outcome.hpp"
#include "session/session.hpp"

// An organization's name (sealed, admins only) and avatar (plaintext).
namespace korvella::core::organizations {

// Seals the new name under the content key at the current key epoch. The
// preview ("rename_org": id, currentName, proposedName) needs the key too.
[[nodiscard]] Result<OpOutcome> rename_organization(session::Session& session, std::string_view org_id,
                                                    std::string_view new_name, bool apply);

// Sends both values as given, an absent one as null (which clears it).
// Preview "set_org_avatar": color, glyph, id.
[[nodiscard]] Result<OpOutcome> set_org_avatar(session::Session& session, std::string_view org_id,
                                               const std::optional<std::string>& color,
                                               const std::optional<std::string>& glyph, bool apply);

}  // namespace korvella::core::organizations
