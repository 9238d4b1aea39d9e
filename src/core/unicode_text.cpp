#include "core/unicode_text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace korvella::core {
namespace {

// The next code point at i, advancing i past it; negative for an ill-formed
// sequence, in which case i moves past its maximal subpart (at least one byte).
UChar32 next_code_point(std::string_view s, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t length = s.size();
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  return c;
}

enum class Case { lower, upper };

void append_mapped(std::string_view one_char, Case to, std::string& out) {
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale ("") keeps the mapping language-neutral; a single code
  // point at a time means no context rule can apply.
  const icu::StringPiece piece(one_char.data(), static_cast<std::int32_t>(one_char.size()));
  if (to == Case::lower) {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
  }
  if (U_FAILURE(status)) out.append(one_char);
}

std::string map_chars(std::string_view text, Case to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      const char from = to == Case::lower ? 'A' : 'a';
      const char onto = to == Case::lower ? 'a' : 'A';
      out.push_back(byte >= from && byte <= from + 25 ? static_cast<char>(byte - from + onto)
                                                      : static_cast<char>(byte));
      ++i;
      continue;
    }
    const UChar32 c = next_code_point(text, i);
    const std::string_view one = text.substr(start, i - start);
    if (c < 0) {
      out.append(one);
    } else {
      append_mapped(one, to, out);
    }
  }
  return out;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    if (next_code_point(bytes, i) < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(start, i - start));
    }
  }
  return out;
}

std::string lowercase_chars(std::string_view text) { return map_chars(text, Case::lower); }

std::string uppercase_chars(std::string_view text) { return map_chars(text, Case::upper); }

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace korvella::core
