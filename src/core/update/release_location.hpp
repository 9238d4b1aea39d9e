#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/cli_error.hpp"
#include "platform/environment.hpp"

// Where releases are published: the download host, one folder per release
// channel, in it the channel's manifest and one archive per build target.
namespace korvella::core::update {

// The build target whose archive this program installs.
inline constexpr std::string_view k_release_target = "x86_64-unknown-linux-gnu";
inline constexpr std::string_view k_stable_channel = "stable";
inline constexpr std::string_view k_env_download_base_url = "KORVELLA_DOWNLOAD_BASE_URL";

// The download host: `explicit_url` when given, else KORVELLA_DOWNLOAD_BASE_URL
// when set, else the built-in host; blanks around it and every trailing "/"
// removed. A given value that is blank fails rather than falling back. The host
// must be reached over https (plain http only to this machine, for a local
// stand-in): archives from it replace this program.
[[nodiscard]] Result<std::string> resolve_download_base_url(const std::optional<std::string>& explicit_url,
                                                            const platform::EnvLookup& env);
[[nodiscard]] Result<std::string> resolve_download_base_url(const std::optional<std::string>& explicit_url);

// The channel's folder on the download host: "stable" is published as
// "latest", any other name (letters, digits, "-", "_") under itself.
[[nodiscard]] Result<std::string> resolve_release_channel(std::string_view channel);

// "{base}/{segment}/manifest.json".
std::string manifest_url(std::string_view base_url, std::string_view channel_segment);

// The archive's address in the channel's folder. The name comes from the
// manifest and must be a plain file name: no folder part, not "." or "..".
[[nodiscard]] Result<std::string> artifact_download_url(std::string_view base_url,
                                                        std::string_view channel_segment,
                                                        std::string_view archive_name);

}  // namespace korvella::core::update
