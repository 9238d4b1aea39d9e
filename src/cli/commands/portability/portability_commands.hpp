#pragma once

#include <optional>
#include <string>

#include "cli/command_spec.hpp"

namespace korvella::cli {

struct GlobalArgs;

struct ExportArgs {
  std::optional<std::string> out;  // absent: standard output
  bool plaintext = false;
};

struct ImportArgs {
  std::string file;
};

// The top-level `export` and `import`.
CommandSpec define_export();
CommandSpec define_import();

// Writes the whole account, as ciphertext or (with --plaintext) opened here,
// to the named file or to standard output.
ExitResult run_export(const GlobalArgs& globals, const ExportArgs& args);

// Re-creates the records of a plaintext export under fresh ids; 1 when any
// record was refused.
ExitResult run_import(const GlobalArgs& globals, const ImportArgs& args);

}  // namespace korvella::cli
