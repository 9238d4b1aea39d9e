/*
 * Maps role text to the enum, and the enum to the two rights sent with a grant, without touching a
 * session.
 */
#include "core/sharing/share_role.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace korvella::core::sharing {

Result<ShareRole> parse_share_role(std::string_view text) {
  // " Editor " becomes "editor" and parses; " Owner " is refused and quoted as `owner`.
  const std::string folded = ascii_lowercase(trim_white_space(text));
  if (folded == "viewer") return ShareRole::viewer;
  if (folded == "commenter") return ShareRole::commenter;
  if (folded == "editor") return ShareRole::editor;
  return std::unexpected(
      CliError::config(fmt::format("unknown role `{}` (use viewer | commenter | editor)", folded)));
}

endpoints::RoleFlags role_flags_of(ShareRole role) {
  return {.can_write = role == ShareRole::editor, .can_comment = role != ShareRole::viewer};
}

}  // namespace korvella::core::sharing
