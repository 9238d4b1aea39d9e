#include "core/view/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace korvella::core::view {
namespace {

constexpr std::string_view k_ellipsis = "\u2026";

// Byte offset just past the character that starts at `offset`. An ill-formed
// sequence counts as one character, so a cut never lands inside a well-formed one.
std::size_t next_char(std::string_view text, std::size_t offset) {
  auto i = static_cast<std::int32_t>(offset);
  const auto length = static_cast<std::int32_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(text.data(), i, length, c);
  (void)c;
  return static_cast<std::size_t>(i);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string truncate_with_ellipsis(std::string_view text, std::size_t limit) {
  std::size_t offset = 0;
  for (std::size_t count = 0; count < limit && offset < text.size(); ++count) offset = next_char(text, offset);
  if (offset >= text.size()) return std::string(text);
  std::string out(text.substr(0, offset));
  out += k_ellipsis;
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 0x0F]);
    }
  }
  return out;
}

std::string build_query_string(std::initializer_list<QueryPair> pairs) {
  std::string out;
  for (const auto& pair : pairs) {
    if (!pair.value) continue;
    out += out.empty() ? '?' : '&';
    out += pair.key;
    out += '=';
    out += percent_encode_component(*pair.value);
  }
  return out;
}

std::string unicode_lower(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return unicode_lower(a) == unicode_lower(b);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(text.data(), next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(text.data(), begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace korvella::core::view
