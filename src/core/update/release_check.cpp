/*
 * Combines fetching, artifact choice and version comparison; the artifact is looked up first, so a
 * manifest without this target fails even when the versions match.
 */
#include "core/update/release_check.hpp"

#include "base/build_info.hpp"
#include "base/try.hpp"
#include "core/update/release_location.hpp"

namespace korvella::core::update {

Result<ReleaseCheck> check_release(const api::HttpClient& client, std::string_view base_url,
                                   std::string_view channel_segment) {
  TRY_ASSIGN(ReleaseManifest manifest,
             fetch_release_manifest(client, manifest_url(base_url, channel_segment)));
  TRY_ASSIGN(ReleaseArtifact artifact, find_release_artifact(manifest, k_release_target));
  const ReleaseComparison comparison = compare_release_versions(build::k_version, manifest.version);
  // The manifest is moved only here, after its last use; the artifact is a separate copy.
  return ReleaseCheck{std::move(manifest), std::move(artifact), comparison};
}

}  // namespace korvella::core::update
