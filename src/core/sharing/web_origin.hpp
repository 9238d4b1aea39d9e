#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

// The web application's origin that share links and invitation claim
// addresses are built on. The address is handed to other people, who open it
// with the link's token (and a link's fragment key) in it, so only an origin
// that keeps both on an authenticated connection is accepted.
namespace korvella::core::sharing {

// "https://host[:port][/path]" (any case for the scheme), or "http://" for a
// loopback host (localhost, 127.x.x.x, [::1]); trailing "/" characters are
// removed, and an origin that is empty once they are gives the relative
// address ("/share#t=…", "/?invite=…"). Anything else (another scheme, a
// query, a fragment, user information, an empty host or port, a port above
// 65535, a path character outside RFC 3986's) is a Config error, checked
// before any request. Without a given origin the built-in one is used.
[[nodiscard]] Result<std::string> share_web_origin(const std::optional<std::string>& given);

}  // namespace korvella::core::sharing
