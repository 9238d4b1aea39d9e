#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_spec.hpp"

namespace korvella::cli {

// The flags every command accepts, before or after the command names. Texts are
// kept exactly as typed; the environment and the saved profile are applied later
// by the account resolution, never here.
struct GlobalArgs {
  bool json = false;
  bool dry_run = false;
  bool yes = false;
  bool quiet = false;
  std::optional<std::string> api_url;
  std::optional<std::string> email;
  std::optional<std::string> agent;
  std::optional<std::filesystem::path> content_file;
};

// The eight declarations, in help order, each bound to its GlobalArgs member;
// the root command carries them.
const std::vector<ArgSpec>& global_arg_specs();

}  // namespace korvella::cli
