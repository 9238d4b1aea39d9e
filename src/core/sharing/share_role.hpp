#pragma once

#include <string_view>

#include "base/cli_error.hpp"
#include "core/view/sharing_views.hpp"
#include "endpoints/sharing_bodies.hpp"

// The role a share grants, as the owner signs it and as the service enforces
// it through two plaintext flags.
namespace korvella::core::sharing {

using ShareRole = view::ShareRole;

// Trimmed, ASCII letters folded to lower case, then one of the three names;
// anything else is a Config error quoting the folded text.
[[nodiscard]] Result<ShareRole> parse_share_role(std::string_view text);

// `canWrite` for editor only, `canComment` for commenter and editor.
endpoints::RoleFlags role_flags_of(ShareRole role);

}  // namespace korvella::core::sharing
