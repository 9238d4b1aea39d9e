#include "core/update/update_notice.hpp"

#include <sys/stat.h>

#include <chrono>

#include "base/build_info.hpp"
#include "base/decimal.hpp"
#include "base/diagnostics.hpp"
#include "base/text.hpp"
#include "core/update/download_host.hpp"
#include "core/update/release_location.hpp"
#include "core/update/release_versions.hpp"
#include "platform/config_dir.hpp"
#include "platform/console.hpp"
#include "platform/file_reading.hpp"
#include "platform/own_folder.hpp"

namespace korvella::core::update {
namespace {

namespace fs = std::filesystem;

// The whole check, from the name lookup to the last byte of the manifest: a
// command is never held up longer than this by a slow or absent network.
constexpr std::chrono::milliseconds k_check_time_limit{750};

constexpr std::string_view k_disabling_values[] = {"1", "on", "yes", "true"};

std::uint64_t unix_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() < 0 ? 0 : static_cast<std::uint64_t>(seconds.count());
}

// Anything of that name counts, a dangling link included.
bool exists_here(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::optional<std::string> read_recorded(const fs::path& file) {
  auto bytes = platform::read_regular_file(file);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The time is written before the check, so a failed or slow check also waits
// its interval; no check is made when its time cannot be recorded. It is
// written only into a folder that passes the checks every file korvella keeps
// there passes: one that does not is the commands' to report, not the notice's.
bool record_check(const fs::path& dir, std::uint64_t now) {
  auto folder = platform::OwnFolder::open_or_create(dir);
  if (!folder) return false;
  return folder->replace(k_update_check_file, std::to_string(now)).has_value();
}

std::optional<std::string> check_for_update() {
  auto base_url = resolve_download_base_url(std::nullopt);
  if (!base_url) return std::nullopt;
  auto segment = resolve_release_channel(k_stable_channel);
  if (!segment) return std::nullopt;
  auto client = download_client({k_check_time_limit, k_check_time_limit, k_max_manifest_bytes});
  if (!client) return std::nullopt;
  auto manifest = fetch_release_manifest(*client, manifest_url(*base_url, *segment));
  if (!manifest) return std::nullopt;
  return format_update_notice(*manifest, build::k_version, k_release_target);
}

}  // namespace

bool notifier_disabled(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string word(trim_white_space(*value));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view disabling : k_disabling_values)
    if (word == disabling) return true;
  return false;
}

bool update_check_due(std::optional<std::string_view> recorded, std::uint64_t now) {
  if (!recorded) return true;
  const auto last = parse_decimal_integer<std::uint64_t>(trim_white_space(*recorded));
  if (!last) return true;
  const std::uint64_t elapsed = now > *last ? now - *last : 0;
  return elapsed >= k_update_check_interval;
}

std::optional<std::string> format_update_notice(const ReleaseManifest& manifest, std::string_view installed,
                                                std::string_view target) {
  if (!find_release_artifact(manifest, target)) return std::nullopt;
  if (compare_release_versions(installed, manifest.version) != ReleaseComparison::UpdateAvailable)
    return std::nullopt;
  return "Korvella " + manifest.version + " is available; run `korvella self-update`.";
}

void notify_if_update_available(bool quiet, bool skip) {
  if (quiet || skip) return;
  if (notifier_disabled(platform::env_var(k_env_disable_update_notifier))) return;
  if (!platform::stderr_is_terminal()) return;
  const auto dir = platform::config_dir();
  if (!dir || exists_here(*dir / k_notifier_disabled_file)) return;
  const std::uint64_t now = unix_now();
  if (!update_check_due(read_recorded(*dir / k_update_check_file), now)) return;
  if (!record_check(*dir, now)) return;
  // The manifest's text reaches a terminal: its control characters go.
  if (auto notice = check_for_update()) print_diagnostic(*notice);
}

}  // namespace korvella::core::update
