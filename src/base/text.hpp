#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvella {

bool is_valid_utf8(std::string_view text);

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes
};

// One code point from the front of the text; none for an empty text and for an
// invalid, overlong or truncated sequence or a surrogate.
std::optional<Utf8Char> decode_utf8_front(std::string_view text);

// Unicode White_Space (tabs, line breaks, NEL, no-break and typographic spaces).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space. Bytes that are not
// valid UTF-8 stop the trimming where they stand.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds nothing but white space.
bool is_blank(std::string_view text);

}  // namespace korvella
