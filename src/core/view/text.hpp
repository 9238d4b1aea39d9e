#pragma once

#include <string>
#include <string_view>

#include "api/error_text.hpp"
#include "api/url_encoding.hpp"

namespace korvella::core::view {

// Cuts a UTF-8 text after `limit` characters (Unicode scalar values, never
// inside one) and marks the cut with "…"; a text that fits comes back
// unchanged. The API client's own, shared here.
using api::truncate_with_ellipsis;

// Percent-encodes every byte of the text except the RFC 3986 unreserved
// characters, so a value from the user can never add a path segment, a query
// member or a fragment to a request address. The API client's own, shared here.
using api::percent_encode_component;

// Equal after the full Unicode lower-case mapping of both texts.
bool same_text_ignoring_case(std::string_view a, std::string_view b);

// The full Unicode lower-case form of a text.
std::string unicode_lower(std::string_view text);

}  // namespace korvella::core::view
