#include "base/text.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

#include "base/unicode_library.hpp"

namespace korvella {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";
constexpr std::string_view k_ellipsis = "\xE2\x80\xA6";

// One step through UTF-8: the code point at the front and its length, or, for
// bytes that are no character, none and the length of the maximal subpart of a
// sequence that must be replaced (at least one byte). The ranges of the second
// byte rule out overlong forms, surrogates and anything above U+10FFFF.
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};

Utf8Step decode_step(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (i >= s.size()) return {std::nullopt, i};
    const std::uint8_t b = byte(i);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {std::nullopt, i};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need};
}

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

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

using Utf8CaseMapping = decltype(&ucasemap_utf8ToLower);

// Appends the text mapped in the root locale, which keeps the mapping
// language-neutral; the text is well-formed UTF-8. A text ICU cannot take
// (beyond its 2 GiB lengths) is appended as it is.
void append_mapped(Utf8CaseMapping mapping, std::string_view text, std::string& out) {
  const UnicodeFunctions& icu = unicode_functions();
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    out.append(text);
    return;
  }
  const std::size_t start = out.size();
  // Most mappings keep the length; a few grow ("ß" to "SS"), and then ICU says
  // by how much, so a second call always fits.
  std::size_t room = text.size() + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + room);
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        mapping(icu.root_case_map, out.data() + start, static_cast<std::int32_t>(room), text.data(),
                static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && written > 0) {
      room = static_cast<std::size_t>(written);
      continue;
    }
    if (U_FAILURE(status) || written < 0) break;
    out.resize(start + static_cast<std::size_t>(written));
    return;
  }
  out.resize(start);
  out.append(text);
}

// The whole text mapped with its context rules. Ill-formed bytes are first
// replaced like utf8_lossy does (each maximal subpart by one U+FFFD): ICU
// would copy them through, and the answer is meant to be text.
std::string map_text(Utf8CaseMapping mapping, std::string_view text) {
  std::string out;
  if (is_valid_utf8(text)) {
    append_mapped(mapping, text, out);
  } else {
    append_mapped(mapping, utf8_lossy(text), out);
  }
  return out;
}

}  // namespace

std::optional<Utf8Char> decode_utf8_front(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const Utf8Step step = decode_step(text);
  if (!step.code_point) return std::nullopt;
  return Utf8Char{*step.code_point, step.length};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // Eight ASCII bytes at once: most text is ASCII, and answers of megabytes
    // are checked whole before they are written.
    std::uint64_t word;
    if (text.size() >= sizeof word) {
      std::memcpy(&word, text.data(), sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        text.remove_prefix(sizeof word);
        continue;
      }
    }
    const Utf8Step step = decode_step(text);
    if (!step.code_point) return false;
    text.remove_prefix(step.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Step step = decode_step(bytes);
    out.append(step.code_point ? bytes.substr(0, step.length) : k_replacement);
    bytes.remove_prefix(step.length);
  }
  return out;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == max_chars) return std::string(text.substr(0, i)).append(k_ellipsis);
    ++chars;
  }
  return std::string(text);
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

std::string lowercase_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
      out.push_back(first >= 'A' && first <= 'Z' ? static_cast<char>(first - 'A' + 'a') : text[0]);
      text.remove_prefix(1);
      continue;
    }
    const Utf8Step step = decode_step(text);
    const std::string_view one = text.substr(0, step.length);
    if (step.code_point) {
      // One code point at a time: no context rule can apply.
      append_mapped(unicode_functions().utf8_to_lower, one, out);
    } else {
      out.append(one);
    }
    text.remove_prefix(step.length);
  }
  return out;
}

// ICU's root-locale mapping is the full one, final sigma included. ASCII text
// maps letter by letter, without ICU.
std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lowercase(text);
  return map_text(unicode_functions().utf8_to_lower, text);
}

std::string unicode_upper(std::string_view text) {
  if (is_ascii(text)) return ascii_uppercase(text);
  return map_text(unicode_functions().utf8_to_upper, text);
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return unicode_lower(a) == unicode_lower(b);
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace korvella
