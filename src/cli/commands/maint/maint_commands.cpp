/*
 * Describes the `maint` command group as data: three subcommands, each naming its arguments, the
 * record fields they fill and the handler to run. The group sets no handler of its own, so the
 * work is done by the subcommands. The --yes and --dry-run switches that restore depends on are
 * not arguments here; its handler reads them from GlobalArgs.
 */
#include "cli/commands/maint/maint_commands.hpp"

namespace korvella::cli {

// Each field pointer belongs to the record its own handler takes, so a new argument needs a member
// there first.
CommandSpec define_maint() {
  return CommandSpec{
      .name = "maint",
      .about =
          "Offline maintenance: backup / restore / integrity scan (the most dangerous surface — local + "
          "ciphertext only)",
      .subcommands =
          {
              {.name = "backup",
               .about = "Write a ciphertext backup for disaster recovery",
               .args = {{.id = "out",
                         .field = &BackupArgs::out,
                         .help = "Write the ciphertext backup to this file",
                         .value_name = "FILE",
                         .required = true}},
               .handler = &run_maint_backup},
              {.name = "restore",
               .about = "Re-create rows from a ciphertext backup, preserving ids (best-effort, same-account; "
                        "dry-run-first, --yes-gated)",
               .args = {{.id = "file",
                         .field = &RestoreArgs::file,
                         .help = "A ciphertext backup file (from `maint backup`)",
                         .value_name = "FILE",
                         .positional = true,
                         .required = true}},
               .handler = &run_maint_restore},
              {.name = "reseal",
               .about = "Integrity scan: decrypt all content locally and report undecryptable counts",
               .handler = &run_maint_reseal},
          },
  };
}

}  // namespace korvella::cli
