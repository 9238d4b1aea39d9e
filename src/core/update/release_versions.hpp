#pragma once

#include <string>
#include <string_view>

namespace korvella::core::update {

// How the installed version stands against the one a release channel publishes.
enum class ReleaseComparison { UpToDate, UpdateAvailable, InstalledNewer };

// For comparing texts that are no MAJOR.MINOR.PATCH: blanks around it and any
// leading lower-case "v"s dropped, ASCII letters in lower case.
std::string normalize_version_text(std::string_view text);

// Numbers field by field when both texts read as versions; otherwise the
// normalised texts, where any difference counts as an update (a text that is
// no version can never be older than ours).
ReleaseComparison compare_release_versions(std::string_view installed, std::string_view published);

}  // namespace korvella::core::update
