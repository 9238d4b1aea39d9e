#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "base/cli_error.hpp"
#include "json/type_info.hpp"

namespace korvella::core::update {

// A manifest is a few hundred bytes; a longer answer is no manifest.
inline constexpr std::size_t k_max_manifest_bytes = std::size_t{1} << 20;

// One archive of a release: the build target it is for, its file name in the
// channel's folder, and its SHA-256 in hexadecimal.
struct ReleaseArtifact {
  std::string target;
  std::string archive;
  std::string sha256;
};

// The manifest of a release channel: the published version and one artifact per
// build target, in the manifest's order.
struct ReleaseManifest {
  std::string version;
  std::vector<ReleaseArtifact> artifacts;
};

const json::RecordTable& record_table(json::Tag<ReleaseArtifact>);
const json::RecordTable& record_table(json::Tag<ReleaseManifest>);

// Reads a manifest: both keys of each record required and given once, other
// keys skipped, nothing but white space after it. A version that does not read
// as MAJOR.MINOR.PATCH (a "v", a pre-release or build suffix allowed) is
// Refused: such a manifest is no release.
[[nodiscard]] Result<ReleaseManifest> read_release_manifest(std::string_view text);

// One GET of the manifest on `client`, read as above.
[[nodiscard]] Result<ReleaseManifest> fetch_release_manifest(const api::HttpClient& client,
                                                             const std::string& url);

// The first artifact whose target is `target`, byte for byte.
[[nodiscard]] Result<ReleaseArtifact> find_release_artifact(const ReleaseManifest& manifest,
                                                            std::string_view target);

}  // namespace korvella::core::update
