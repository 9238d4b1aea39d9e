#pragma once

#include <filesystem>
#include <string_view>

#include "core/trust/way_back.hpp"

namespace korvella::testing {

// The one line of a trust file that starts with `start`, with its number, as
// a refusal names it; a test fails when there is not exactly one.
core::trust::TrustFileLine file_line(const std::filesystem::path& path, std::string_view start);

}  // namespace korvella::testing
