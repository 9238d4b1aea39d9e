/*
 * Turns errno values into message text.
 */
#include "platform/system_error.hpp"

#include <cstring>
#include <system_error>
#include <utility>

namespace korvella::platform {

std::string system_error_text(int error_number) { return std::system_category().message(error_number); }

SystemError system_error(std::string_view what, int error_number) {
  std::string reason = std::strerror(error_number);
  // Braced initialisers run left to right, so the message is built before reason is moved away.
  return {std::string(what) + ": " + reason, std::move(reason)};
}

}  // namespace korvella::platform
