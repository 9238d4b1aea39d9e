#pragma once

#include <string>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

// The argument records of the `auth` subcommands that take arguments.
struct AuthLogoutArgs {
  bool purge = false;
};
struct AuthUseArgs {
  std::string email;  // as typed; the handler trims it
};

// `auth` with `login`, `logout` (--purge), `status` (alias `whoami`) and `use`
// EMAIL (alias `switch`), in that order.
CommandSpec define_auth();
// The hidden top-level `login`, `logout` (with its own --purge) and `whoami`.
CommandSpec hidden_login();
CommandSpec hidden_logout();
CommandSpec hidden_whoami();

ExitResult run_auth_login(const GlobalArgs& globals);
ExitResult run_auth_logout(const GlobalArgs& globals, const AuthLogoutArgs& args);
ExitResult run_auth_status(const GlobalArgs& globals);
ExitResult run_auth_use(const GlobalArgs& globals, const AuthUseArgs& args);

}  // namespace korvella::cli
