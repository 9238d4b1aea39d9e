#pragma once

#include <string>
#include <string_view>

namespace korvella::api {

// Every byte but the RFC 3986 unreserved characters as "%XX" (upper-case hex),
// so a value can never add a query member or a fragment to an address.
std::string percent_encode_component(std::string_view text);

// The application/x-www-form-urlencoded form of a value: letters, digits and
// "*-._" kept, a space as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view text);

}  // namespace korvella::api
