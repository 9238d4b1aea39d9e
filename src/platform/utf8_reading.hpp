#pragma once

#include <expected>
#include <string>

#include "base/secret.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// Readers of text from a descriptor. What they read is often plaintext that
// will be sealed, or a password, so it is gathered in buffers that wipe
// themselves. The error is the failure's text: the system's message, or
// "stream did not contain valid UTF-8".
using Utf8ReadResult = std::expected<SecretString, std::string>;

// Everything up to the end of input.
Utf8ReadResult read_utf8_to_end(int fd);

// One line, its line break included when there is one. Byte by byte, so nothing
// past the line is taken from the descriptor and a later reader still gets it.
Utf8ReadResult read_utf8_line(int fd);

inline constexpr const char* k_invalid_utf8_text = "stream did not contain valid UTF-8";

}  // namespace korvella::platform
