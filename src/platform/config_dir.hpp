#pragma once

#include <filesystem>
#include <optional>

#include "platform/environment.hpp"
#include "platform/system_error.hpp"

namespace korvella::platform {

// The configuration directory: KORVELLA_CONFIG_DIR, else $XDG_CONFIG_HOME/korvella/cli,
// else $HOME/.config/korvella/cli. A variable that is unset or blank counts as
// absent; otherwise its value is used as it stands (XDG_CONFIG_HOME only when it
// is an absolute path, as the XDG rules say). None when no source is present.
std::optional<std::filesystem::path> config_dir(const EnvLookup& env);
std::optional<std::filesystem::path> config_dir();

// The folder config_dir gives when KORVELLA_CONFIG_DIR is not set: where
// another run of these programs keeps its configuration by default.
std::optional<std::filesystem::path> default_config_dir(const EnvLookup& env);

// Creates the directory and any missing parents, each new one owner-only (0700);
// existing ones are left as they are.
SysResult<void> create_private_directories(const std::filesystem::path& dir);

}  // namespace korvella::platform
