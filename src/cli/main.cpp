#include <cstdio>
#include <new>

#include "cli/entry.hpp"
#include "platform/core_dumps.hpp"
#include "platform/memory_reuse.hpp"

int main(int argc, char** argv) {
  korvella::platform::disable_core_dumps();
  korvella::platform::keep_freed_memory_for_reuse();
  try {
    return korvella::cli::main_entry(argc, argv);
  } catch (const std::bad_alloc&) {
    // Nothing is allocated here: memory has just run out.
    std::fputs("korvella: out of memory\n", stderr);
    return 1;
  }
}
