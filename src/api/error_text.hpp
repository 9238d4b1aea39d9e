#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvella::api {

// Bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// At most `max_chars` Unicode scalar values of valid UTF-8 `text`, followed by
// "…" when anything was cut.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars);

// How the service's error bodies are kept in messages: text read lossily, cut
// at `max_chars` characters.
std::string error_body_text(std::string_view body, std::size_t max_chars);

}  // namespace korvella::api
