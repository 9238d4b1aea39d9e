#pragma once

#include <string_view>

namespace korvella::mcp::tools {

// The description of every write tool's `confirm` argument.
inline constexpr std::string_view k_confirm_text = "Apply the change (default false \u2192 dry-run preview).";

}  // namespace korvella::mcp::tools
