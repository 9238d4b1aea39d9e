#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "records/planning.hpp"
#include "session/session.hpp"

// The service's workload figures for a day and its week, under the short
// names the command line and the tools show. Nothing here is content: no key
// is used.
namespace korvella::core::planning {

// {"daily": {"activeHabits", "busyMinutes", "calendarBlocks", "completedHabits",
// "completedTasks", "date", "highPriorityOpenTasks", "openTasks", "pressure"},
// "weekly": {"activeHabits", "busyMinutes", "calendarBlocks", "completedHabits",
// "completedTasks", "openTasks", "pressure", "weekEnd", "weekStart"}}; the
// count of blocks the service owns is not carried over.
nlohmann::json planning_summary_view(const records::PlanningSummary& summary);

// The summary of `date` (the service's today when absent), as the service
// sent it.
[[nodiscard]] Result<records::PlanningSummary> fetch_planning_summary(session::Session& session,
                                                                      std::optional<std::string_view> date);

// The same, as a view.
[[nodiscard]] Result<nlohmann::json> get_planning_summary_view(session::Session& session,
                                                               std::optional<std::string_view> date);

}  // namespace korvella::core::planning
