/*
 * Finds member mentions in a comment body in one pass from left to right. The scanner waits for a
 * "]" that follows a "[", candidate_id checks the fixed-length target after it, and
 * is_canonical_uuid checks the layout of the id; whatever fails is skipped silently.
 */
#include "core/mentions.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "base/text.hpp"

namespace korvella::core {
namespace {

constexpr std::string_view k_target_prefix = "(user:";
constexpr std::size_t k_uuid_length = 36;
// Hyphen places of the canonical 8-4-4-4-12 form.
constexpr std::array<std::size_t, 4> k_hyphen_places{8, 13, 18, 23};

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 36 characters of a candidate token, when the bytes after "]" at pos
// have the token's shape: "(user:", 36 hex digits or hyphens, ")".
std::optional<std::string_view> candidate_id(std::string_view body, std::size_t close_bracket) {
  const std::string_view rest = body.substr(close_bracket + 1);
  // At least 6 + 36 + 1 = 43 bytes must remain, which keeps the fixed index of the closing
  // parenthesis below in range.
  if (rest.size() < k_target_prefix.size() + k_uuid_length + 1) return std::nullopt;
  if (!rest.starts_with(k_target_prefix)) return std::nullopt;
  const std::string_view id = rest.substr(k_target_prefix.size(), k_uuid_length);
  if (!std::all_of(id.begin(), id.end(), [](char c) { return is_hex_digit(c) || c == '-'; }))
    return std::nullopt;
  if (rest[k_target_prefix.size() + k_uuid_length] != ')') return std::nullopt;
  return id;
}

// Checks hyphen places only; it relies on candidate_id for the length and the character set.
bool is_canonical_uuid(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place =
        std::find(k_hyphen_places.begin(), k_hyphen_places.end(), i) != k_hyphen_places.end();
    if ((id[i] == '-') != hyphen_place) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> extract_mentioned_member_ids(std::string_view body) {
  std::vector<std::string> ids;
  bool inside_label = false;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const char c = body[pos];
    if (c == '[') {
      inside_label = true;
      ++pos;
    } else if (c == ']') {
      const auto id = inside_label ? candidate_id(body, pos) : std::nullopt;
      // Any "]" ends the label, so "[a]b](user:...)" holds no mention.
      inside_label = false;
      if (!id) {
        ++pos;
        continue;
      }
      // Lower case comes before the search, so the same id in another case counts as a repeat.
      std::string lower = ascii_lowercase(*id);
      if (is_canonical_uuid(lower) && std::find(ids.begin(), ids.end(), lower) == ids.end()) {
        ids.push_back(std::move(lower));
      }
      // Skips the "]" and the 43-byte target, even when the id was malformed or a repeat.
      pos += 1 + k_target_prefix.size() + k_uuid_length + 1;
    } else {
      ++pos;
    }
  }
  return ids;
}

}  // namespace korvella::core
