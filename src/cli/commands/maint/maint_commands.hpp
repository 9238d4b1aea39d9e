#pragma once

#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct BackupArgs {
  std::string out;
};

struct RestoreArgs {
  std::string file;
};

// The `maint` group: offline maintenance over the account's whole content.
CommandSpec define_maint();

// Writes the account as ciphertext to the named file.
ExitResult run_maint_backup(const GlobalArgs& globals, const BackupArgs& args);

// Posts every row of a ciphertext backup back under its id; needs --yes (or
// --dry-run, which only counts). 1 when any row was refused.
ExitResult run_maint_restore(const GlobalArgs& globals, const RestoreArgs& args);

// Opens every record of the account on this device and counts what does not
// open; 7 when anything did not.
ExitResult run_maint_reseal(const GlobalArgs& globals);

}  // namespace korvella::cli
