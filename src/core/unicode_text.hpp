#pragma once

#include <string>
#include <string_view>

namespace korvella::core {

// Text here is UTF-8 bytes; these helpers give the character-level answers that
// byte operations cannot (lossy display, case); validity and white space are
// in base/text.hpp.

// Every ill-formed sequence (each maximal subpart) becomes one U+FFFD, so bytes
// that are not text (a file name, a path) can still be shown.
std::string to_utf8_lossy(std::string_view bytes);

// Every character replaced by its full lower-case mapping (one character may
// become several), one at a time, without context rules: a final capital sigma
// becomes the medial small sigma. Invalid bytes are kept as they are.
std::string lowercase_chars(std::string_view text);

// The same with the full upper-case mapping ("ß" becomes "SS").
std::string uppercase_chars(std::string_view text);

// Only "A" to "Z" folded; for fixed ASCII words (extensions, scope names, y/yes).
std::string ascii_lowercase(std::string_view text);

}  // namespace korvella::core
