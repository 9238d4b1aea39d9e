#include "cli/entry.hpp"

int main(int argc, char** argv) { return korvella::cli::main_entry(argc, argv); }
