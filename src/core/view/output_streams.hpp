#pragma once

#include <iosfwd>
#include <mutex>
#include <string_view>

namespace korvella::core::view {

// Where a printer writes: the data on `out`, counts and notes on `err`.
struct OutputStreams {
  std::ostream& out;
  std::ostream& err;
};

// Standard output and standard error.
OutputStreams standard_streams();

// Process-wide re-entrant locks of the two standard streams. Whoever needs
// both takes standard output first, so two printers cannot deadlock.
std::recursive_mutex& stdout_lock();
std::recursive_mutex& stderr_lock();

// Writes the text and a line break. A failed write is ignored and the stream
// is made writable again, so one lost line does not silence the lines after it.
void write_line(std::ostream& stream, std::string_view text);

// Flushes the stream, ignoring a failure the same way.
void flush_stream(std::ostream& stream);

// Writes the line and flushes it at once: a note on standard error shows
// before whatever comes next on standard output, even when both go to one
// terminal.
void write_note(std::ostream& stream, std::string_view text);

}  // namespace korvella::core::view
