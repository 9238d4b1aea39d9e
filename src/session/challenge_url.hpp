#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"

namespace korvella::session {

// The address of the human-check page in the body of a login's HTTP 403 answer
// ("challengeUrl" at the top, else under "extensions"). None when the body is no
// JSON or names no address as text; Config when it names one that cannot be
// opened safely.
[[nodiscard]] Result<std::optional<std::string>> challenge_url_from_error(std::string_view body);

// An "https://" address with a host part and no white space or control
// character anywhere. Nothing else is checked: user, port, path, query and
// fragment may be present.
bool is_usable_challenge_url(std::string_view text);

// The web origin that a page at a usable address posts from: scheme and host
// (user part removed, host in lower case), with the port unless it is 443.
std::string origin_of_challenge_url(std::string_view url);

}  // namespace korvella::session
