#include "core/view/output_streams.hpp"

#include <iostream>

namespace korvella::core::view {

OutputStreams standard_streams() { return {std::cout, std::cerr}; }

std::recursive_mutex& stdout_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& stderr_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void write_line(std::ostream& stream, std::string_view text) {
  stream << text << '\n';
  stream.clear();
}

void flush_stream(std::ostream& stream) {
  stream.flush();
  stream.clear();
}

void write_note(std::ostream& stream, std::string_view text) {
  write_line(stream, text);
  flush_stream(stream);
}

}  // namespace korvella::core::view
