#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::platform {

// Looks up one environment variable. A variable whose value is not valid UTF-8
// counts as unset, like one that is missing.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

std::optional<std::string> env_var(std::string_view name);

// Removes a variable from the process environment, overwriting its value in
// place first: a secret handed over in the environment stays readable there
// (and in /proc) for the life of the process unless it is wiped.
void erase_env_var(std::string_view name);

// The process environment as an EnvLookup; tests pass their own table instead.
EnvLookup process_env();

}  // namespace korvella::platform
