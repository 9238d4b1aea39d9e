/*
 * Runs `self-update`: it resolves the download host and channel, compares the published release
 * with the installed one, and then reports or installs. An install downloads the archive into
 * memory, verifies its checksum against the manifest, and unpacks it into the folder of the
 * running program. Failures return early through TRY, so a later step can count on the earlier
 * ones having succeeded. Text from the manifest or the user passes through shown() before it is
 * printed.
 */
#include <fmt/format.h>

#include <filesystem>
#include <iostream>

#include "base/build_info.hpp"
#include "base/diagnostics.hpp"
#include "base/try.hpp"
#include "cli/commands/self_update/self_update_command.hpp"
#include "cli/global_args.hpp"
#include "core/update/artifact_checksum.hpp"
#include "core/update/download_host.hpp"
#include "core/update/release_location.hpp"
#include "core/update/staged_install.hpp"
#include "core/view/output_streams.hpp"
#include "platform/running_program.hpp"

namespace korvella::cli {
namespace {

namespace fs = std::filesystem;
using core::update::ReleaseCheck;
using core::update::ReleaseComparison;
using core::view::write_line;

// The downloaded archive is held in memory whole: two programs, with room to
// grow, and nothing a hostile host could use to exhaust memory.
constexpr std::size_t k_max_archive_bytes = std::size_t{512} << 20;
// No overall time limit: a slow line may need long for the archive. The
// connection itself gets the HTTP library's own limit (a zero here).
constexpr core::update::DownloadLimits k_download_limits{std::chrono::milliseconds{0}, std::nullopt,
                                                         k_max_archive_bytes};

// The manifest's texts reach the terminal: their control characters go.
std::string shown(std::string_view manifest_text) { return printable_text(manifest_text); }

// The install goes where the running program lives, so an update replaces that copy and not
// another one elsewhere on the machine.
Result<fs::path> install_directory() {
  auto executable = platform::current_executable();
  if (!executable)
    return std::unexpected(
        CliError::config(fmt::format("could not locate current executable: {}", executable.error().message)));
  fs::path folder = executable->parent_path();
  // A bare file name such as `korvella` has an empty parent path. Without this check, the install
  // would be given an empty folder path.
  if (folder.empty())
    return std::unexpected(
        CliError::config(fmt::format("could not determine install directory for {}", executable->string())));
  return folder;
}

// `base_url` and `channel_segment` must be the ones check_release used, so that the archive comes
// from the same place as the manifest that describes it.
Result<void> download_and_install(const api::HttpClient& client, std::string_view base_url,
                                  std::string_view channel_segment, const ReleaseCheck& release) {
  TRY_ASSIGN(const std::string url,
             core::update::artifact_download_url(base_url, channel_segment, release.artifact.archive));
  TRY_ASSIGN(const api::Answer download, core::update::get_from_download_host(client, url));
  // A view, not a copy, so `download` has to stay in scope until the install has finished.
  const ByteView archive = as_bytes(download.body());
  // Must come before the install: on a mismatch TRY returns here, and the installed programs stay
  // as they are.
  TRY(core::update::verify_artifact_sha256(archive, release.artifact.sha256));
  TRY_ASSIGN(const fs::path folder, install_directory());
  TRY(core::update::install_release_binaries(archive, release.artifact.archive, folder));
  std::ostream& out = std::cout;
  write_line(out,
             fmt::format("Installed Korvella CLI binaries {} for {} in {}.", shown(release.manifest.version),
                         core::update::k_release_target, shown(folder.string())));
  write_line(out, "Restart Claude Desktop (or any other MCP host) so it uses the new korvella-mcp binary.");
  return {};
}

}  // namespace

// Prints `channel` as typed, while the lookup in run_self_update works with the resolved segment.
void print_update_status(std::ostream& out, std::string_view channel, const ReleaseCheck& release) {
  write_line(out, fmt::format("installed: {}", build::k_version_text));
  write_line(out, fmt::format("latest {}: {}", shown(channel), shown(release.manifest.version)));
  write_line(out, fmt::format("target: {}", core::update::k_release_target));
  write_line(out, fmt::format("artifact: {}", shown(release.artifact.archive)));
  switch (release.comparison) {
    case ReleaseComparison::UpToDate:
      write_line(out, "status: up to date");
      break;
    case ReleaseComparison::UpdateAvailable:
      write_line(out, "status: update available; run `korvella self-update`");
      break;
    case ReleaseComparison::InstalledNewer:
      write_line(out, fmt::format("status: installed version is newer than {}", shown(channel)));
      break;
  }
}

// The caller skips this when an update exists, but the switch still lists that case, so each
// comparison result is handled by name.
void print_no_update_needed(std::ostream& out, std::string_view channel, const ReleaseCheck& release) {
  switch (release.comparison) {
    case ReleaseComparison::UpToDate:
      write_line(out, fmt::format("Korvella {} is already up to date for {}. Use --force to reinstall.",
                                  build::k_version, shown(channel)));
      break;
    case ReleaseComparison::InstalledNewer:
      // The numbered fields let the channel appear twice. With channel `stable` and manifest
      // version 1.3.0, the line ends "is newer than stable 1.3.0; use --force to reinstall from
      // stable."
      write_line(out, fmt::format("Korvella {0} is newer than {1} {2}; use --force to reinstall from {1}.",
                                  build::k_version, shown(channel), shown(release.manifest.version)));
      break;
    case ReleaseComparison::UpdateAvailable:
      break;
  }
}

// Host and channel are resolved before the client is created, so a bad value for either ends the
// command before any request is made.
ExitResult run_self_update(const GlobalArgs& globals, const SelfUpdateArgs& args) {
  TRY_ASSIGN(const std::string base_url, core::update::resolve_download_base_url(args.download_base_url));
  TRY_ASSIGN(const std::string segment, core::update::resolve_release_channel(args.channel));
  TRY_ASSIGN(const api::HttpClient client, core::update::download_client(k_download_limits));
  TRY_ASSIGN(const ReleaseCheck release, core::update::check_release(client, base_url, segment));
  // Reporting comes first, so `--check` or a dry run never installs, even with `--force`.
  // Otherwise `--force` skips the comparison: it reinstalls an equal version, and it also installs
  // the published one over a newer installed version.
  if (args.check || globals.dry_run) {
    print_update_status(std::cout, args.channel, release);
  } else if (release.comparison != ReleaseComparison::UpdateAvailable && !args.force) {
    print_no_update_needed(std::cout, args.channel, release);
  } else {
    TRY(download_and_install(client, base_url, segment, release));
  }
  // Reached after a report or a successful install; a failed install has already returned its
  // error above.
  core::view::flush_stream(std::cout);
  return 0;
}

}  // namespace korvella::cli
