#include "core/update/release_versions.hpp"

#include <gtest/gtest.h>

namespace korvella::core::update {
namespace {

TEST(CompareReleaseVersions, NumbersWhenBothReadElseNormalisedText) {
  using enum ReleaseComparison;
  const struct {
    const char* installed;
    const char* published;
    ReleaseComparison expected;
  } cases[] = {
      {"0.1.68", "0.1.68", UpToDate},
      {"0.1.68", "0.1.68-rc1", UpToDate},  // a pre-release suffix is dropped
      {"0.1.68", " v0.1.68+build.7 ", UpToDate},
      {"0.1.68", "0.1.70", UpdateAvailable},
      {"0.1.68", "0.2.0", UpdateAvailable},
      {"0.1.68", "1.0.0", UpdateAvailable},
      {"0.1.68", "0.1.9", InstalledNewer},  // numbers, not texts
      {"0.1.68", "0.0.99", InstalledNewer},
      {"0.1.68", "00.01.068", UpToDate},
      // Not a version: only the normalised texts count, and any difference is an update.
      {"0.1.68", "V0.1.68", UpdateAvailable},
      {"0.1.68", "nightly", UpdateAvailable},
      {"0.1.68", "", UpdateAvailable},
      {"Nightly", " vnightly ", UpToDate},
      {"0.1", "0.1", UpToDate},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compare_release_versions(c.installed, c.published), c.expected)
        << c.installed << " vs " << c.published;
}

TEST(NormalizeVersionText, DropsBlanksAndLowerVsAndLowersAsciiOnly) {
  EXPECT_EQ(normalize_version_text("  vvV1.2-RC  "), "v1.2-rc");
  EXPECT_EQ(normalize_version_text("\u00C9T\u00C9"), "\u00C9t\u00C9");  // only ASCII letters change case
}

}  // namespace
}  // namespace korvella::core::update
