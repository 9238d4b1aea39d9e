#include "base/text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace korvella {
namespace {

// The last code point of the text, found by stepping back over continuation bytes.
std::optional<Utf8Char> decode_back(std::string_view text) {
  std::size_t start = text.size();
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    start = text.size() - back;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  if (start == text.size()) return std::nullopt;
  auto decoded = decode_utf8_front(text.substr(start));
  if (!decoded || decoded->length != text.size() - start) return std::nullopt;
  return decoded;
}

}  // namespace

std::optional<Utf8Char> decode_utf8_front(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode_utf8_front(text);
    if (!decoded) return false;
    text.remove_prefix(decoded->length);
  }
  return true;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) {
  while (auto d = decode_utf8_front(text)) {
    if (!is_white_space(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (auto d = decode_back(text)) {
    if (!is_white_space(d->code_point)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace korvella
