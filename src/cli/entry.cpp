#include "cli/entry.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

#include "base/build_info.hpp"
#include "cli/command_tree.hpp"
#include "cli/dispatch.hpp"
#include "core/update/update_notice.hpp"
#include "platform/console.hpp"
#include "session/environment_password.hpp"

namespace korvella::cli {
namespace {

// Top-level commands (aliases resolve to these names) that end without a notice.
constexpr std::string_view k_no_notice_commands[] = {"mcp", "self-update"};

}  // namespace

bool skips_update_notice(const ParsedCommand& command) {
  const auto& path = command.path();
  return !path.empty() && std::find(std::begin(k_no_notice_commands), std::end(k_no_notice_commands),
                                    path.front()) != std::end(k_no_notice_commands);
}

int run_program(const CommandSpec& root, std::span<const std::string> args, std::ostream& out,
                std::ostream& err, const AfterCommand& after_command, HelpWidths help_widths) {
  ParseOutcome parsed = parse_command_line(root, build::k_version_text, args, out, err, help_widths);
  if (const auto* exit = std::get_if<ParserExit>(&parsed)) return exit->code;
  const Cli& cli = std::get<Cli>(parsed);
  const int code = run(cli, err);
  if (after_command) after_command(cli);
  return code;
}

int main_entry(int argc, char** argv) {
  // Taken before anything else runs: the password never stays in the
  // environment for the length of a command, whichever command it is.
  session::take_environment_password();
  const CommandSpec root = define_cli();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const HelpWidths help_widths{.out = platform::stdout_terminal_columns(),
                               .err = platform::stderr_terminal_columns()};
  return run_program(
      root, args, std::cout, std::cerr,
      [](const Cli& cli) {
        core::update::notify_if_update_available(cli.globals.quiet, skips_update_notice(cli.command));
      },
      help_widths);
}

}  // namespace korvella::cli
