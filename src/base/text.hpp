#pragma once

#include <string_view>

namespace korvella {

bool is_valid_utf8(std::string_view text);

// Unicode White_Space (tabs, line breaks, NEL, no-break and typographic spaces).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space. Bytes that are not
// valid UTF-8 stop the trimming where they stand.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds nothing but white space.
bool is_blank(std::string_view text);

}  // namespace korvella
