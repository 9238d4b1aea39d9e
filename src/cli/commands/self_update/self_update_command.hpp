#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"
#include "core/update/release_check.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct SelfUpdateArgs {
  bool check = false;
  bool force = false;
  std::string channel = "stable";  // as typed; the release lookup trims it
  std::optional<std::string> download_base_url;
};

// `self-update` with --check, --force, --channel and the hidden --download-base-url.
CommandSpec define_self_update();

// Reports on the release channel, or downloads this target's archive, checks it
// against the manifest and installs both programs in the folder of the running
// one. Needs no account. With --check (or --dry-run) nothing is downloaded.
ExitResult run_self_update(const GlobalArgs& globals, const SelfUpdateArgs& args);

// The five lines of --check: installed and published versions, target,
// artifact and status. `channel` is shown as it was typed.
void print_update_status(std::ostream& out, std::string_view channel,
                         const core::update::ReleaseCheck& release);

// The one line of a run with nothing to install; nothing when an update exists.
void print_no_update_needed(std::ostream& out, std::string_view channel,
                            const core::update::ReleaseCheck& release);

}  // namespace korvella::cli
