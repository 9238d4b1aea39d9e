#pragma once

#include <cstdint>
#include <iosfwd>

#include "base/cli_error.hpp"
#include "cli/command_line.hpp"

namespace korvella::cli {

// Maps a handler's result to the process exit code. An error prints one line,
// "korvella: {error}", on standard error (or `err`) and gives its code:
// Unauthorized 3, Api 404 4, Api 409 5, Config 6, every other error 1. A
// successful result is the handler's own code and prints nothing.
std::uint8_t exit_code_for(const ExitResult& result);
std::uint8_t exit_code_for(const ExitResult& result, std::ostream& err);

// Runs one handler to its end on the calling thread and maps its result like
// exit_code_for. Every command with the `runtime` run mode goes through here.
std::uint8_t run_async_command(const CommandHandler& handler, const GlobalArgs& globals,
                               const ParsedCommand& command, std::ostream& err);

// Starts the handler of the parsed command in the way its declaration names and
// returns the exit code. Prints nothing of its own.
std::uint8_t run(const Cli& cli);
std::uint8_t run(const Cli& cli, std::ostream& err);

}  // namespace korvella::cli
