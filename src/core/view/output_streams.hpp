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

// Every human-readable text the programs print goes through these, so that
// nothing a service, a peer or a file wrote can drive the terminal: each text
// passes printable_text or printable_lines (base/diagnostics.hpp), on a
// terminal and through a pipe alike.

// Writes one line and a line break; line breaks and tabs inside the text
// become spaces, so a name or title cannot add lines of its own. A failed write
// is ignored and the stream is made writable again, so one lost line does not
// silence the lines after it.
void write_line(std::ostream& stream, std::string_view text);

// Writes a text of several lines (task details, descriptions) and a line
// break: its own line feeds and tabs stay.
void write_lines(std::ostream& stream, std::string_view text);

// Writes JSON text made by the program's JSON writer (json_output.hpp) and a
// line break, as it is: the writer escapes every character that could drive a
// terminal, and the layout's line breaks must stay.
void write_json_line(std::ostream& stream, std::string_view json_text);

// Flushes the stream, ignoring a failure the same way.
void flush_stream(std::ostream& stream);

// Writes the line and flushes it at once: a note on standard error shows
// before whatever comes next on standard output, even when both go to one
// terminal.
void write_note(std::ostream& stream, std::string_view text);

}  // namespace korvella::core::view
