#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "session/session.hpp"

namespace korvella::core::automation {

// One page of the change feed after `since` (a negative position reads from
// the head), evaluated against every task and project of the account, opened
// here. With `confirm` each "setWorkflowState" proposal is written at once, in
// order; the first write that fails ends the run with its error, the writes
// before it kept. No position is kept between runs: the report's cursor is the
// caller's to pass next time. Answers the report as JSON.
[[nodiscard]] Result<nlohmann::json> evaluate_task_automations(session::Session& session, ByteView dek,
                                                               std::int64_t since,
                                                               const std::optional<std::string>& project,
                                                               bool confirm);

}  // namespace korvella::core::automation
