#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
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

struct QueryPair {
  std::string_view key;
  std::optional<std::string_view> value;
};

// "?k=v&k2=v2" from the pairs in their order; pairs without a value are left
// out (an empty value is kept); values are percent-encoded. No pair: "".
std::string build_query_string(std::initializer_list<QueryPair> pairs);

// Equal after the full Unicode lower-case mapping of both texts.
bool same_text_ignoring_case(std::string_view a, std::string_view b);

// The full Unicode lower-case form of a text.
std::string unicode_lower(std::string_view text);

}  // namespace korvella::core::view
