#include "cli/entry.hpp"

#include <cstdio>
#include <string_view>

#include "base/build_info.hpp"

namespace korvella::cli {

int main_entry(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-V")) {
    std::printf("korvella %s\n", build::k_version_text);
    return 0;
  }
  std::fprintf(stderr, "Usage: korvella [OPTIONS] <COMMAND>\n");
  return 2;
}

}  // namespace korvella::cli
