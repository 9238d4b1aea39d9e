/*
 * Both functions trim first and return nothing for blank text; the prefix is also put in upper
 * case.
 */
#include "core/projects/project_text.hpp"

#include "base/text.hpp"

namespace korvella::core::projects {

std::optional<SecretString> trimmed_text(const std::optional<SecretString>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white_space(text->view());
  if (trimmed.empty()) return std::nullopt;
  return SecretString(trimmed);
}

std::optional<SecretString> task_key_prefix(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  std::string upper = unicode_upper(trimmed);
  SecretString prefix(upper);
  // The upper-cased text sits in an ordinary string, so it is overwritten, but only once the
  // prefix has been built from it.
  wipe(upper.data(), upper.size());
  return prefix;
}

}  // namespace korvella::core::projects
