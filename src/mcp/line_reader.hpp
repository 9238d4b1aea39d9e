#pragma once

#include <optional>
#include <string>

namespace korvella::mcp {

// Reads the messages of the connection from a file descriptor, one line each.
// A line ends at a line feed and has no length limit; the feed and one carriage
// return before it are removed, empty lines are skipped, and a last line
// without a feed counts like any other.
class LineReader {
 public:
  explicit LineReader(int fd) : m_fd(fd) {}

  // The next non-empty line; none once the input has ended. A read error
  // counts as the end of the input.
  std::optional<std::string> next();

 private:
  // Reads more bytes onto the buffer; false at the end of the input.
  bool fill();

  int m_fd;
  std::string m_buffer;
  std::size_t m_start = 0;  // the first byte not yet handed out
  bool m_ended = false;
};

}  // namespace korvella::mcp
