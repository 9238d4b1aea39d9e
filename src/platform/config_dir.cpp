/*
 * Works out the configuration directory from an environment lookup passed in, and creates
 * directory chains. Sources are tried in a fixed order and the first usable one wins; the lookup
 * functions never check that the path exists. default_config_dir runs the same search through a
 * lookup that hides one variable, so both share one set of rules.
 */
#include "platform/config_dir.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/text.hpp"

namespace korvella::platform {
namespace {

std::optional<std::string> present(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || is_blank(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> config_dir(const EnvLookup& env) {
  if (auto dir = present(env, "KORVELLA_CONFIG_DIR")) return std::filesystem::path(*dir);
  // A relative value is passed over, not refused: XDG_CONFIG_HOME=conf with HOME=/home/u gives
  // /home/u/.config/korvella/cli.
  if (auto xdg = present(env, "XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return std::filesystem::path(*xdg) / "korvella" / "cli";
  }
  if (auto home = present(env, "HOME")) return std::filesystem::path(*home) / ".config" / "korvella" / "cli";
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir() { return config_dir(process_env()); }

std::optional<std::filesystem::path> default_config_dir(const EnvLookup& env) {
  return config_dir([&env](std::string_view name) -> std::optional<std::string> {
    if (name == "KORVELLA_CONFIG_DIR") return std::nullopt;
    return env(name);
  });
}

SysResult<void> create_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // Skips the root and the empty last part that a trailing slash yields: /a/b/ makes /a, then
    // /a/b.
    if (part.empty() || part == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(system_error("create " + partial.string(), errno));
    }
  }
  // EEXIST is also what mkdir reports for a plain file, so this check is what proves the path is a
  // directory. stat follows links, so a link to a directory passes.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(system_error("stat " + dir.string(), errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(SystemError{dir.string() + " is not a directory"});
  return {};
}

}  // namespace korvella::platform
