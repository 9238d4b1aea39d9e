#pragma once

#include <string>
#include <vector>

#include "platform/system_error.hpp"

namespace korvella::platform {

// Starts a program and does not wait for it. argv[0] is looked up on PATH and
// the arguments reach the program exactly as given: there is no shell. The
// program runs in a session of its own with standard input, output and error on
// /dev/null and none of our other descriptors, and with the environment of this
// process minus the variables named in `removed_env`. It is started through an
// intermediate process that exits at once, so it never becomes our child and
// never lingers as a zombie. Returns once the program has been executed, or why
// it could not be.
SysResult<void> start_detached(const std::vector<std::string>& argv,
                               const std::vector<std::string>& removed_env);

}  // namespace korvella::platform
