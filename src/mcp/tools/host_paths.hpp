#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The paths an MCP host hands to the file tools. The host acts for a model,
// and a model can be steered by the content it reads, so such a path is not
// the person's own choice the way a command line's is: through it the tools
// read neither this program's secrets nor the system's live state, and they
// never replace or write into anything that is already there.

namespace korvella::mcp::tools {

inline constexpr std::string_view k_never_replaced = "the MCP tools never replace a file; name a new one";

// Why a file may not be read, given the real path of the file opened: it lies
// inside this program's configuration folder (the file credential store, the
// token cache, agent keys) or under /proc, /sys or /dev. Nothing when it may.
std::optional<std::string> unreadable_reason(const std::filesystem::path& real_path);

// Anything is at the path: a file, a directory, a link (dangling too), a FIFO,
// a device or a socket. Looked at without following a link or opening it.
bool path_taken(const std::filesystem::path& path);

}  // namespace korvella::mcp::tools
