#include "platform/environment.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace korvella::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

EnvLookup process_env() {
  return [](std::string_view name) { return env_var(name); };
}

}  // namespace korvella::platform
