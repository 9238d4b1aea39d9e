/*
 * Turns a channel's manifest from JSON into records and picks the artifact for one target. The
 * record tables tie JSON keys to struct members, fetching passes the downloaded body to the same
 * reader that takes plain text, and the version is checked there, so a manifest from either path
 * has a version that parses.
 */
#include "core/update/release_manifest.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "core/update/download_host.hpp"
#include "json/record.hpp"
#include "session/release_version.hpp"

namespace korvella::core::update {

using enum json::Presence;
using json::field;

// The table and its fields are static because the reference returned has to outlive the call.
const json::RecordTable& record_table(json::Tag<ReleaseArtifact>) {
  using R = ReleaseArtifact;
  static constexpr json::FieldSpec fields[] = {
      field<&R::target>("target", required),
      field<&R::archive>("archive", required),
      field<&R::sha256>("sha256", required),
  };
  static constexpr json::RecordTable table{"ReleaseArtifact", fields};
  return table;
}

const json::RecordTable& record_table(json::Tag<ReleaseManifest>) {
  using R = ReleaseManifest;
  static constexpr json::FieldSpec fields[] = {
      field<&R::version>("version", required),
      field<&R::artifacts>("artifacts", required),
  };
  static constexpr json::RecordTable table{"ReleaseManifest", fields};
  return table;
}

Result<ReleaseManifest> read_release_manifest(std::string_view text) {
  TRY_ASSIGN(ReleaseManifest manifest, json::decode_json<ReleaseManifest>(text));
  // A version that does not read would be compared as text, where any
  // difference counts as newer: "-1.-1.-1" would pass for an update.
  if (!session::parse_release_version(manifest.version))
    return std::unexpected(CliError::refused(fmt::format(
        "the release manifest's version `{}` is not a version (MAJOR.MINOR.PATCH)", manifest.version)));
  return manifest;
}

Result<ReleaseManifest> fetch_release_manifest(const api::HttpClient& client, const std::string& url) {
  TRY_ASSIGN(const api::Answer answer, get_from_download_host(client, url));
  // The manifest's members own their text, so the answer may go when this returns.
  return read_release_manifest(answer.body());
}

// Returns a copy, so the result does not depend on the manifest's lifetime. When a target is
// listed twice the earlier entry wins; an empty list gives the error.
Result<ReleaseArtifact> find_release_artifact(const ReleaseManifest& manifest, std::string_view target) {
  for (const ReleaseArtifact& artifact : manifest.artifacts)
    if (artifact.target == target) return artifact;
  return std::unexpected(CliError::config(fmt::format(
      "no Korvella release artifact for target `{}` in manifest version {}", target, manifest.version)));
}

}  // namespace korvella::core::update
