#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/release_manifest.hpp"

// After a command, a person at a terminal hears at most once a day that a newer
// release exists. The check is silent about every failure: it never changes a
// command's output, outcome or exit code.
namespace korvella::core::update {

inline constexpr std::string_view k_env_disable_update_notifier = "KORVELLA_DISABLE_UPDATE_NOTIFIER";
inline constexpr std::string_view k_update_check_file = "update-check.txt";
inline constexpr std::string_view k_notifier_disabled_file = "update-notifier.disabled";
// The wait between two checks, in seconds.
inline constexpr std::uint64_t k_update_check_interval = 86400;

// Checks the stable channel and prints the notice on standard error when it is
// due, unless `quiet` (--quiet) or `skip` (the command was `mcp` or
// `self-update`), the variable above turns it off, standard error is no
// terminal, there is no configuration directory, or "update-notifier.disabled"
// lies in it. The time of the check is recorded in "update-check.txt" before
// the check, so a failed one also waits a day.
void notify_if_update_available(bool quiet, bool skip);

// Whether the variable's value turns the notice off: "1", "on", "yes" or "true",
// blanks around it and letter case aside.
bool notifier_disabled(const std::optional<std::string>& value);

// Whether a check is due at `now` (Unix seconds) after the one recorded in the
// file's text: the interval has passed, or nothing readable is recorded. A time
// in the future counts as now.
bool update_check_due(std::optional<std::string_view> recorded, std::uint64_t now);

// "Korvella {version} is available; run `korvella self-update`." when the
// manifest has an artifact for `target` and its version is newer than
// `installed`; nothing otherwise.
std::optional<std::string> format_update_notice(const ReleaseManifest& manifest, std::string_view installed,
                                                std::string_view target);

}  // namespace korvella::core::update
