#include "core/view/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace korvella::core::view {

// ICU's root-locale mapping is the full one, final sigma included.
std::string unicode_lower(std::string_view text) {
  auto unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  return unicode_lower(a) == unicode_lower(b);
}

}  // namespace korvella::core::view
