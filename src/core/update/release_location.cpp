/*
 * Works out the addresses an update is fetched from. The base URL and channel are first resolved
 * from user input, then joined into manifest and archive addresses. The joining functions add the
 * slashes and do not check the base or segment again, so they rely on the resolved values.
 */
#include "core/update/release_location.hpp"

#include <fmt/format.h>

#include "api/secure_address.hpp"
#include "api/url_encoding.hpp"
#include "base/build_info.hpp"
#include "base/text.hpp"

namespace korvella::core::update {
namespace {

// Neither "/" nor "." is allowed, so a channel cannot be ".." or span several folders, and it
// needs no encoding in a URL.
bool is_channel_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<std::string> resolve_download_base_url(const std::optional<std::string>& explicit_url,
                                              const platform::EnvLookup& env) {
  std::string chosen;
  if (explicit_url) {
    chosen = *explicit_url;
  } else if (auto from_env = env(k_env_download_base_url)) {
    chosen = std::move(*from_env);
  } else {
    chosen = build::k_download_base_url;
  }
  std::string_view url = trim_white_space(chosen);
  while (url.ends_with('/')) url.remove_suffix(1);
  if (url.empty()) return std::unexpected(CliError::config("download base URL cannot be blank"));
  if (const auto fault = api::secure_address_fault(url)) {
    if (*fault == api::AddressFault::not_a_url)
      return std::unexpected(CliError::config(fmt::format("download base URL `{}` is not a URL", url)));
    return std::unexpected(CliError::config(
        fmt::format("download base URL `{}` must use https (plain http only to this machine)", url)));
  }
  return std::string(url);
}

Result<std::string> resolve_download_base_url(const std::optional<std::string>& explicit_url) {
  return resolve_download_base_url(explicit_url, platform::process_env());
}

Result<std::string> resolve_release_channel(std::string_view channel) {
  channel = trim_white_space(channel);
  if (channel.empty()) return std::unexpected(CliError::config("release channel cannot be blank"));
  for (char c : channel) {
    if (!is_channel_char(c))
      return std::unexpected(
          CliError::config(fmt::format("release channel `{}` contains unsupported characters", channel)));
  }
  // Both "stable" and a literal "latest" lead to the same folder; the comparison is
  // case-sensitive, so "Stable" stays "Stable".
  if (channel == k_stable_channel) return std::string("latest");
  return std::string(channel);
}

std::string manifest_url(std::string_view base_url, std::string_view channel_segment) {
  return fmt::format("{}/{}/manifest.json", base_url, channel_segment);
}

Result<std::string> artifact_download_url(std::string_view base_url, std::string_view channel_segment,
                                          std::string_view archive_name) {
  // Trimming serves only to detect a blank name; the address is built from the name as given,
  // since that is what the manifest lists.
  const std::string_view trimmed = trim_white_space(archive_name);
  const bool plain = !trimmed.empty() && archive_name.find_first_of("/\\") == std::string_view::npos &&
                     archive_name != "." && archive_name != "..";
  if (!plain)
    return std::unexpected(
        CliError::config(fmt::format("manifest artifact name `{}` is not a plain file name", archive_name)));
  // One path segment whatever the manifest says: "?" or "#" in a name cannot
  // turn into a query or a fragment.
  return fmt::format("{}/{}/{}", base_url, channel_segment, api::percent_encode_component(archive_name));
}

}  // namespace korvella::core::update
