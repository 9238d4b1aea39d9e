#pragma once

// The descriptors this process was given when it started: its standard
// streams and whatever else the program that started it left open (a shell's
// process substitution, /dev/fd/63). The program's own descriptors (a
// connection to the service, a file being read) are none of them, so a path
// naming one of those (/dev/fd/5) cannot send the program's output into them.
namespace korvella::platform {

// Whether `fd` is still the file it was when the process started.
[[nodiscard]] bool given_at_start(int fd);

}  // namespace korvella::platform
