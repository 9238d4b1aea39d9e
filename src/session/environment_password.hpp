#pragma once

#include <optional>

#include "base/secret.hpp"

namespace korvella::session {

// KORVELLA_PASSWORD as the readers of the account password see it: a copy of
// its value when it is set and not empty.
//
// A program that reads it (korvella) calls take_environment_password once as
// it starts, before any other thread runs: the value moves into wiping memory
// and out of the environment, wiped where /proc/<pid>/environ shows it and no
// longer inherited by a child process, for the whole time the command runs.
// Later reads get the value taken. Without that call the environment is read
// as it is.
void take_environment_password();
std::optional<SecretString> environment_password();

}  // namespace korvella::session
