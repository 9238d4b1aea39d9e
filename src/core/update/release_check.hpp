#pragma once

#include <string_view>

#include "api/http_client.hpp"
#include "base/cli_error.hpp"
#include "core/update/release_manifest.hpp"
#include "core/update/release_versions.hpp"

namespace korvella::core::update {

// What a release channel offers this program.
struct ReleaseCheck {
  ReleaseManifest manifest;
  ReleaseArtifact artifact;      // the one for k_release_target
  ReleaseComparison comparison;  // this program's version against the manifest's
};

// Fetches the channel's manifest, finds this build target's artifact and
// compares the versions; the first failure ends it.
[[nodiscard]] Result<ReleaseCheck> check_release(const api::HttpClient& client, std::string_view base_url,
                                                 std::string_view channel_segment);

}  // namespace korvella::core::update
