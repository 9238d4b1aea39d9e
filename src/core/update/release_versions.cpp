/*
 * Orders two versions by number when both parse, and otherwise only tells equal from different
 * texts.
 */
#include "core/update/release_versions.hpp"

#include "base/text.hpp"
#include "session/release_version.hpp"

namespace korvella::core::update {

std::string normalize_version_text(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  // The leading "v"s go before lower-casing, so "vNightly" becomes "nightly" but "V7" becomes
  // "v7".
  std::string normalized(text);
  for (char& c : normalized)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return normalized;
}

ReleaseComparison compare_release_versions(std::string_view installed, std::string_view published) {
  const auto ours = session::parse_release_version(installed);
  const auto theirs = session::parse_release_version(published);
  if (ours && theirs) {
    if (*ours < *theirs) return ReleaseComparison::UpdateAvailable;
    if (*ours == *theirs) return ReleaseComparison::UpToDate;
    return ReleaseComparison::InstalledNewer;
  }
  // One unreadable side is enough to get here. "Nightly" against "nightly" is UpToDate;
  // InstalledNewer is never returned from this branch.
  return normalize_version_text(installed) == normalize_version_text(published)
             ? ReleaseComparison::UpToDate
             : ReleaseComparison::UpdateAvailable;
}

}  // namespace korvella::core::update
