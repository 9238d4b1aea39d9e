#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace korvella::platform {

// A failed operating-system call: what was attempted and the system's reason,
// "open /dev/tty: No such device or address".
struct SystemError {
  std::string message;
  // The cause alone, without what was attempted ("No such file or
  // directory", "not a regular file"); empty where only the message has it.
  std::string reason = {};
};

template <class T>
using SysResult = std::expected<T, SystemError>;

// The system's message for an errno value.
std::string system_error_text(int error_number);

// The error of the last failed call, from errno.
SystemError system_error(std::string_view what, int error_number);

}  // namespace korvella::platform
