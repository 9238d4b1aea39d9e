/*
 * Declares the `self-update` command, with its options bound to SelfUpdateArgs and run_self_update
 * as the handler.
 */
#include "cli/commands/self_update/self_update_command.hpp"

namespace korvella::cli {

// The default "stable" is also the initial value of SelfUpdateArgs::channel, so change both
// together. `check` and `force` are not declared as conflicting; given both, the handler tests
// `check` first and just reports.
CommandSpec define_self_update() {
  return CommandSpec{
      .name = "self-update",
      .about = "Check for or install the latest Korvella CLI + MCP binaries",
      .args =
          {
              {.id = "check",
               .field = &SelfUpdateArgs::check,
               .help = "Check the latest version and exit without changing installed files"},
              {.id = "force",
               .field = &SelfUpdateArgs::force,
               .help = "Reinstall from the latest artifact even when the version already matches"},
              {.id = "channel",
               .field = &SelfUpdateArgs::channel,
               .help = "Release channel. Today only `stable` is published; it maps to `/latest/`",
               .default_value = "stable"},
              {.id = "download_base_url",
               .field = &SelfUpdateArgs::download_base_url,
               .help = "Override the download host. Hidden for tests and emergency ops",
               .value_name = "URL",
               .hidden = true},
          },
      .handler = &run_self_update,
  };
}

}  // namespace korvella::cli
