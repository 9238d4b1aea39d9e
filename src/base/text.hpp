#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text here is UTF-8 bytes. These helpers give the character-level answers that
// byte operations cannot: validity, white space, lossy display, cutting and
// case. Every one of them reads UTF-8 through the same decoder.

namespace korvella {

bool is_valid_utf8(std::string_view text);

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes
};

// One code point from the front of the text; none for an empty text and for an
// invalid, overlong or truncated sequence or a surrogate.
std::optional<Utf8Char> decode_utf8_front(std::string_view text);

// Every ill-formed sequence (each maximal subpart) becomes one U+FFFD, so bytes
// that are not text (an error body, a file name, a path) can still be shown.
std::string utf8_lossy(std::string_view bytes);

// At most `max_chars` Unicode scalar values of valid UTF-8 `text` (never cut
// inside one), followed by "…" when anything was cut.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

// Unicode White_Space (tabs, line breaks, NEL, no-break and typographic spaces).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space. Bytes that are not
// valid UTF-8 stop the trimming where they stand.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds nothing but white space.
bool is_blank(std::string_view text);

// Every character replaced by its full lower-case mapping (one character may
// become several), one at a time, without context rules: a final capital sigma
// becomes the medial small sigma. Invalid bytes are kept as they are.
std::string lowercase_chars(std::string_view text);

// The full Unicode lower-case form of a whole text, context rules included (a
// final capital sigma becomes the final small sigma).
std::string unicode_lower(std::string_view text);

// The full Unicode upper-case form of a whole text: one character may become
// several ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

// Equal after the full Unicode lower-case mapping of both texts.
bool same_text_ignoring_case(std::string_view a, std::string_view b);

// Only "A" to "Z" folded; for fixed ASCII words (extensions, scope names, y/yes).
std::string ascii_lowercase(std::string_view text);
// Only "a" to "z" raised; everything else as it is.
std::string ascii_uppercase(std::string_view text);

}  // namespace korvella
