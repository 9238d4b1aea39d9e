#pragma once

#include <string_view>

namespace korvella::api {

// RFC 9110 token: header field names and methods. Rejecting everything else
// keeps service-chosen names from smuggling separators or line breaks.
bool is_http_token(std::string_view text);

// Header names compare without regard to ASCII case.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// Every byte a tab or visible ASCII (0x20 to 0x7E): what this client accepts in
// the answer headers it reads, so nothing else can reach a URL or a message.
bool is_visible_ascii_field(std::string_view value);

}  // namespace korvella::api
