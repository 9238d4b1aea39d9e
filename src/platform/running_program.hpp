#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system_error.hpp"

namespace korvella::platform {

// The full path of this process's own executable, links resolved, as the
// kernel reports it. Failures carry the system's text alone.
SysResult<std::filesystem::path> current_executable();

// This process's id.
std::uint64_t current_process_id();

}  // namespace korvella::platform
