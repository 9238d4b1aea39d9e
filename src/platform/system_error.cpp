#include "platform/system_error.hpp"

#include <cstring>

namespace korvella::platform {

SystemError system_error(std::string_view what, int error_number) {
  return {std::string(what) + ": " + std::strerror(error_number)};
}

}  // namespace korvella::platform
