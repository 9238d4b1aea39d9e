/*
 * Parses a version text into three numbers that can be compared. The text is first cut down to its
 * dotted core, then split at the dots, and any part that is not a plain number makes the whole
 * answer none.
 */
#include "session/release_version.hpp"

#include <array>
#include <charconv>

#include "base/text.hpp"

namespace korvella::session {
namespace {

std::optional<std::uint64_t> parse_part(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A run of digits that does not fit in 64 bits, such as 18446744073709551616, gives none instead
  // of wrapping round.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Without `c` in the text, find gives npos and substr returns the whole text.
std::string_view before(std::string_view text, char c) { return text.substr(0, text.find(c)); }

}  // namespace

std::optional<ReleaseVersion> parse_release_version(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // "1.2.3-rc.1+5" becomes "1.2.3", and so does "1.2.3+a-b", which is first cut to "1.2.3+a".
  text = before(before(text, '-'), '+');

  std::array<std::uint64_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t dot = text.find('.');
    const bool last = i + 1 == parts.size();
    if (last != (dot == std::string_view::npos)) return std::nullopt;  // two or four parts
    const auto part = parse_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts[i] = *part;
    text = last ? std::string_view{} : text.substr(dot + 1);
  }
  return ReleaseVersion{parts[0], parts[1], parts[2]};
}

}  // namespace korvella::session
