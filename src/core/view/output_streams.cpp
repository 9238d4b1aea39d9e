/*
 * Sends lines to the output streams through one helper that clears the stream's error state after
 * each write; the public writers differ in how they filter the text first.
 */
#include "core/view/output_streams.hpp"

#include <iostream>

#include "base/diagnostics.hpp"

namespace korvella::core::view {
namespace {

void write_as_is(std::ostream& stream, std::string_view text) {
  stream << text << '\n';
  stream.clear();
}

}  // namespace

OutputStreams standard_streams() { return {std::cout, std::cerr}; }

std::recursive_mutex& stdout_lock() {
  // Created on the first call, which the language makes thread-safe, so every caller gets the same
  // mutex.
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& stderr_lock() {
  static std::recursive_mutex lock;
  return lock;
}

void write_line(std::ostream& stream, std::string_view text) { write_as_is(stream, printable_text(text)); }

void write_lines(std::ostream& stream, std::string_view text) { write_as_is(stream, printable_lines(text)); }

void write_json_line(std::ostream& stream, std::string_view json_text) { write_as_is(stream, json_text); }

void flush_stream(std::ostream& stream) {
  stream.flush();
  stream.clear();
}

void write_note(std::ostream& stream, std::string_view text) {
  write_line(stream, text);
  flush_stream(stream);
}

}  // namespace korvella::core::view
