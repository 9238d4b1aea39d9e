#pragma once

#include <string>
#include <string_view>

namespace korvella::mcp {

// A text fit for one line on a terminal: control characters (C0, DEL, C1)
// removed and bytes that are not UTF-8 replaced by U+FFFD, so a message that
// came from the service cannot move the cursor, recolour the terminal or
// rewrite the line before it.
std::string terminal_safe(std::string_view text);

}  // namespace korvella::mcp
