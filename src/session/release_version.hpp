#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvella::session {

// major.minor.patch; ordered field by field.
struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;

  friend auto operator<=>(const ReleaseVersion&, const ReleaseVersion&) = default;
};

// Reads a release version as the service and the release feed write it: blanks
// around it, any leading lower-case "v"s, and a "-pre-release" or "+build"
// suffix are dropped; exactly three runs of decimal digits must remain.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);

}  // namespace korvella::session
