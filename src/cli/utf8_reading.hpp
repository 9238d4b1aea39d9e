#pragma once

#include <expected>
#include <string>

#include "crypto/secret.hpp"

namespace korvella::cli {

// Reads a descriptor to its end as UTF-8 text. Content is plaintext that will
// be sealed, so it is gathered in a buffer that wipes itself. The error is the
// failure's text: the system's message, or "stream did not contain valid UTF-8".
std::expected<crypto::SecretString, std::string> read_utf8_to_end(int fd);

// The system's message for an errno value.
std::string system_error_text(int error_number);

inline constexpr const char* k_invalid_utf8_text = "stream did not contain valid UTF-8";

}  // namespace korvella::cli
