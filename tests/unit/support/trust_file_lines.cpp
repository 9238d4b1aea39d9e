/*
 * Scans a text file line by line, counting from 1, for the line with a given beginning.
 */
#include "support/trust_file_lines.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace korvella::testing {

core::trust::TrustFileLine file_line(const std::filesystem::path& path, std::string_view start) {
  std::ifstream in(path);
  core::trust::TrustFileLine found{path, 0, {}};
  int matches = 0;
  std::string line;
  for (std::uint32_t number = 1; std::getline(in, line); ++number) {
    if (!line.starts_with(start)) continue;
    found.number = number;
    found.text = line;
    ++matches;
  }
  // The check does not stop the function: no match returns number 0 and empty text, several return
  // the last.
  EXPECT_EQ(matches, 1) << path << ": " << start;
  return found;
}

}  // namespace korvella::testing
