/*
 * Replaces the installed programs with those of an archive in two phases. Unpacking, the check
 * that both are present and the setting of permissions all work on a staging folder; only then are
 * the files swapped. A failure in the first phase therefore leaves the installed programs
 * untouched, and the folder's owner object removes it on each return.
 */
#include "core/update/staged_install.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/try.hpp"
#include "core/update/release_archive.hpp"
#include "platform/file_swap.hpp"
#include "platform/running_program.hpp"
#include "platform/unique_directory.hpp"

namespace korvella::core::update {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_staging_prefix = ".korvella-update-";
constexpr fs::perms k_new_program_perms = fs::perms(0755);

// Removes the staging folder however the install ends.
class StagingFolder {
 public:
  explicit StagingFolder(fs::path path) : m_path(std::move(path)) {}
  ~StagingFolder() { platform::remove_directory_tree(m_path); }
  // A copy would remove the same folder a second time, possibly while it is still in use.
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Gathers the missing names first, so that one message lists them all.
Result<void> require_both(const StagedNames& staged) {
  std::vector<std::string_view> missing;
  for (std::string_view name : k_release_binaries)
    if (!staged.contains(name)) missing.push_back(name);
  if (missing.empty()) return {};
  return std::unexpected(CliError::config(
      fmt::format("Korvella archive is missing required binaries: {}", fmt::join(missing, ", "))));
}

// The new program gets the permissions of the one it replaces, so an install
// that only its owner may run stays that way.
Result<void> give_final_permissions(const fs::path& staged, const fs::path& target) {
  std::error_code error;
  // A missing program sets error too, but that is not a failure: the default applies, and the
  // permissions call below sets error anew.
  const fs::file_status current = fs::status(target, error);
  const fs::perms perms =
      fs::is_regular_file(current) ? current.permissions() & fs::perms::all : k_new_program_perms;
  fs::permissions(staged, perms, fs::perm_options::replace, error);
  if (error)
    return std::unexpected(
        CliError::config(fmt::format("could not stage {}: {}", staged.filename().string(), error.message())));
  return {};
}

}  // namespace

Result<void> install_release_binaries(ByteView archive, std::string_view archive_name,
                                      const fs::path& install_dir) {
  auto created = platform::create_unique_directory(install_dir, k_staging_prefix);
  if (!created)
    return std::unexpected(CliError::config(
        fmt::format("could not create update staging directory: {}", created.error().message)));
  // Takes over the folder before any step that can fail.
  const StagingFolder staging(std::move(*created));

  TRY_ASSIGN(const StagedNames staged, extract_release_archive(archive, archive_name, staging.path()));
  TRY(require_both(staged));

  const std::uint64_t pid = platform::current_process_id();
  std::vector<platform::FileSwap> swaps;
  for (std::string_view name : k_release_binaries) {
    // For process 4321 the old program's name is ".korvella.old-4321", so updates running at once
    // use different names.
    platform::FileSwap swap{staging.path() / name, install_dir / name,
                            install_dir / fmt::format(".{}.old-{}", name, pid)};
    TRY(give_final_permissions(swap.source, swap.target));
    swaps.push_back(std::move(swap));
  }
  if (auto swapped = platform::swap_in_files(swaps); !swapped)
    return std::unexpected(CliError::config(swapped.error().message));
  return {};
}

}  // namespace korvella::core::update
