/*
 * Applies two process-wide platform settings before any argument is copied, then returns the
 * server's result as the exit status.
 */
#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "mcp/mcp_program.hpp"
#include "platform/core_dumps.hpp"
#include "platform/memory_reuse.hpp"

int main(int argc, char** argv) {
  korvella::platform::disable_core_dumps();
  korvella::platform::keep_freed_memory_for_reuse();
  try {
    // With argc 0 the range is empty instead of starting past its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return korvella::mcp::mcp_server_main(args, std::cerr);
  } catch (const std::bad_alloc&) {
    // Nothing is allocated here: memory has just run out.
    std::fputs("Error: out of memory\n", stderr);
    return 1;
  }
}
