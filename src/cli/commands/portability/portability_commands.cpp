/*
 * Describes the top-level `export` and `import` commands, binding their options to ExportArgs and
 * ImportArgs and naming the handlers that take those records.
 */
#include "cli/commands/portability/portability_commands.hpp"

namespace korvella::cli {

CommandSpec define_export() {
  // Neither option is required: without `out` the optional stays empty, which run_export reads as
  // standard output, and without `plaintext` the bool stays false, which selects ciphertext.
  return CommandSpec{
      .name = "export",
      .about =
          "Export the account to a local file (ciphertext by default; --plaintext decrypts locally behind "
          "the "
          "flag). No server-side bulk decrypt",
      .args =
          {
              {.id = "out",
               .field = &ExportArgs::out,
               .help = "Write to this file instead of stdout",
               .value_name = "FILE"},
              {.id = "plaintext",
               .field = &ExportArgs::plaintext,
               .help = "Decrypt content locally into the export (default: ciphertext, key-useless). The "
                       "output then "
                       "contains readable plaintext \u2014 guard it like your password"},
          },
      .handler = &run_export,
  };
}

CommandSpec define_import() {
  // The file is the only argument. The dry-run and JSON switches that run_import obeys are read
  // from GlobalArgs, so they do not appear here.
  return CommandSpec{
      .name = "import",
      .about = "Import a --plaintext export, re-sealing each record under a fresh id",
      .args =
          {
              {.id = "file",
               .field = &ImportArgs::file,
               .help = "A `--plaintext` export file to re-seal and create",
               .value_name = "FILE",
               .positional = true,
               .required = true},
          },
      .handler = &run_import,
  };
}

}  // namespace korvella::cli
