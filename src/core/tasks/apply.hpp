#pragma once

namespace korvella::core::tasks {

// Whether a write operation sends its write or only returns the preview of it.
// The MCP tools pass their `confirm` argument; the commands write unless the
// confirmation gate says dry run.
enum class Apply { preview, write };

constexpr Apply apply_if(bool confirmed) { return confirmed ? Apply::write : Apply::preview; }

}  // namespace korvella::core::tasks
