#include "platform/environment.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/text.hpp"

namespace korvella::platform {

std::optional<std::string> env_var(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

void erase_env_var(std::string_view name) {
  const std::string key(name);
  // The entry is taken out of the environment first, then its text ("NAME=value")
  // is zeroed where it lies: the process's initial environment block, which
  // /proc/<pid>/environ shows for the life of the process. unsetenv never
  // frees that text, so it stays valid to write.
  std::vector<char*> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, key.c_str(), key.size()) == 0 && (*e)[key.size()] == '=') entries.push_back(*e);
  }
  ::unsetenv(key.c_str());
  for (char* entry : entries) ::explicit_bzero(entry, std::strlen(entry));
}

EnvLookup process_env() {
  return [](std::string_view name) { return env_var(name); };
}

}  // namespace korvella::platform
