#pragma once

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

// `auth` with `login`, `logout`, `status` (alias `whoami`) and `use` (alias `switch`).
CommandSpec define_auth();
// The hidden top-level `login`, `logout` (with its own --purge) and `whoami`.
CommandSpec hidden_login();
CommandSpec hidden_logout();
CommandSpec hidden_whoami();

ExitResult run_auth_login(const GlobalArgs& globals, const ParsedCommand& command);
ExitResult run_auth_logout(const GlobalArgs& globals, const ParsedCommand& command);
ExitResult run_auth_status(const GlobalArgs& globals, const ParsedCommand& command);
ExitResult run_auth_use(const GlobalArgs& globals, const ParsedCommand& command);

}  // namespace korvella::cli
