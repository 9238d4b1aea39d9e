/*
 * Reads one environment variable as text; an unset variable and one that is not valid UTF-8 both
 * give none.
 */
#include "session/environment.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace korvella::session {

std::optional<std::string> environment_text(std::string_view name) {
  // getenv needs a terminating NUL, which a string_view does not promise, hence the temporary
  // string.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace korvella::session
