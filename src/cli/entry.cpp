#include "cli/entry.hpp"

#include <iostream>
#include <vector>

#include "base/build_info.hpp"
#include "cli/command_line.hpp"
#include "cli/command_tree.hpp"
#include "cli/dispatch.hpp"

namespace korvella::cli {

int run_program(const CommandSpec& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err) {
  ParseOutcome parsed = parse_command_line(root, build::k_version_text, args, out, err);
  if (const auto* exit = std::get_if<ParserExit>(&parsed)) return exit->code;
  const Cli& cli = std::get<Cli>(parsed);
  return run(cli, err);
}

int main_entry(int argc, char** argv) {
  const CommandSpec root = define_cli();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return run_program(root, args, std::cout, std::cerr);
}

}  // namespace korvella::cli
