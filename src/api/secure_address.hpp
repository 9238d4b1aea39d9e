#pragma once

#include <optional>
#include <string_view>

namespace korvella::api {

// Why an address that someone else chose may not be fetched from.
enum class AddressFault { not_a_url, not_https };

// Nothing when `url` may be fetched from: https, or plain http only to this
// machine (127.0.0.0/8, localhost, [::1]), where a local stand-in of a server
// runs for tests. Every other scheme and plain http elsewhere are refused.
std::optional<AddressFault> secure_address_fault(std::string_view url);

}  // namespace korvella::api
