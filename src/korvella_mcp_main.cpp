#include <cstdio>
#include <string_view>

#include "base/build_info.hpp"
#include "platform/core_dumps.hpp"

int main(int argc, char** argv) {
  korvella::platform::disable_core_dumps();
  if (argc == 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-V")) {
    std::printf("korvella-mcp %s\n", korvella::build::k_version_text);
    return 0;
  }
  std::fprintf(stderr, "Usage: korvella-mcp [store-password]\n");
  return 2;
}
