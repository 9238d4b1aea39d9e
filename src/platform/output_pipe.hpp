#pragma once

namespace korvella::platform {

// The room this process asks for in a pipe it writes to: 1 MiB, the most an
// unprivileged process may ask for on a system left as it came.
inline constexpr int k_output_pipe_bytes = 1 << 20;

// Gives the pipe behind `fd` room for k_output_pipe_bytes when it has less. A
// pipe holds 64 KiB by default, so a reader of megabytes of output (an MCP
// host reading a long listing, `task list --json | jq`) took one wake-up of
// each side per 64 KiB; with room for 1 MiB the output leaves in a sixteenth
// of the turns. Anything but a pipe is left alone, and so is a pipe when the
// system refuses (a user over the pipe memory limit): only the pace changes,
// never what is written.
void widen_output_pipe(int fd) noexcept;

}  // namespace korvella::platform
