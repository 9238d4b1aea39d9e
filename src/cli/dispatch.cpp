#include "cli/dispatch.hpp"

#include <fmt/format.h>

#include <iostream>
#include <string_view>

#include "base/diagnostics.hpp"
#include "base/shared_library.hpp"
#include "core/trust/trust_state.hpp"

namespace korvella::cli {
namespace {

std::uint8_t exit_code_of(const CliError& error) {
  switch (error.kind()) {
    case CliError::Kind::Unauthorized:
      return 3;
    case CliError::Kind::Api:
      if (error.status() == 404) return 4;
      if (error.status() == 409) return 5;
      return 1;
    case CliError::Kind::Config:
      return 6;
    case CliError::Kind::Crypto:
    case CliError::Kind::Http:
    case CliError::Kind::Json:
    case CliError::Kind::Refused:
      return 1;
  }
  return 1;
}

// A write whose answer never came whole may be on the service already: saying
// "failed" would have the user run it again and make it twice.
constexpr std::string_view k_unanswered_write =
    "korvella: the write may have been applied: its request went out, but no whole answer came back ({}); "
    "list what it writes before running it again, or it may be applied twice";

void print_error_line(const CliError& error, std::ostream& err) {
  print_diagnostic(err, error.is_unanswered_write() ? fmt::format(k_unanswered_write, error.display())
                                                    : "korvella: " + error.display());
}

// The MCP server start-up: whatever fails, the line is printed and the code is 1.
std::uint8_t run_mcp_command(const CommandHandler& handler, const GlobalArgs& globals,
                             const ParsedCommand& command, std::ostream& err) {
  const ExitResult result = handler(globals, command.record());
  if (result) return *result;
  print_error_line(result.error(), err);
  return 1;
}

}  // namespace

std::uint8_t exit_code_for(const ExitResult& result) { return exit_code_for(result, std::cerr); }

std::uint8_t exit_code_for(const ExitResult& result, std::ostream& err) {
  if (result) return *result;
  print_error_line(result.error(), err);
  return exit_code_of(result.error());
}

std::uint8_t run_async_command(const CommandHandler& handler, const GlobalArgs& globals,
                               const ParsedCommand& command, std::ostream& err) {
  return exit_code_for(handler(globals, command.record()), err);
}

std::uint8_t run(const Cli& cli) { return run(cli, std::cerr); }

std::uint8_t run(const Cli& cli, std::ostream& err) {
  const CommandSpec& spec = *cli.command.spec();
  // The trust files are read once for the whole command.
  const core::trust::CommandTrust trust;
  try {
    switch (spec.run_mode) {
      case RunMode::runtime:
        return run_async_command(spec.handler, cli.globals, cli.command, err);
      case RunMode::direct:
        return exit_code_for(spec.handler(cli.globals, cli.command.record()), err);
      case RunMode::mcp:
        return run_mcp_command(spec.handler, cli.globals, cli.command, err);
    }
  } catch (const LibraryUnavailable& missing) {
    // A library loaded on first use was not there when the command needed it.
    return exit_code_for(std::unexpected(CliError::config(missing.what())), err);
  }
  return 1;
}

}  // namespace korvella::cli
