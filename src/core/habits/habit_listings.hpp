#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/cli_error.hpp"
#include "base/secret.hpp"
#include "records/habits.hpp"
#include "session/session.hpp"

// The habit and category listings as views, opened with the account data key.
// The service's order is kept unless a sort by name is asked for, which puts
// unnamed and unreadable items last (by id).
namespace korvella::core::habits {

struct HabitListQuery {
  std::optional<std::string_view> week_start{};  // absent: the service's current week
  bool include_archived = false;
  bool sort_by_name = false;
};

[[nodiscard]] Result<std::vector<nlohmann::json>> list_habit_views(session::Session& session, ByteView dek,
                                                                   const HabitListQuery& query);
[[nodiscard]] Result<std::vector<nlohmann::json>> list_habit_category_views(session::Session& session,
                                                                            ByteView dek, bool sort_by_name);

// The two halves of each listing, for a caller that must give the session
// back between the request and the opening (the MCP server's lock).
[[nodiscard]] Result<std::vector<records::Habit>> fetch_habits(session::Session& session,
                                                               const HabitListQuery& query);
std::vector<nlohmann::json> habit_views(const std::vector<records::Habit>& habits, ByteView dek, bool sort_by_name);
[[nodiscard]] Result<std::vector<records::HabitCategory>> fetch_habit_categories(session::Session& session);
std::vector<nlohmann::json> habit_category_views(const std::vector<records::HabitCategory>& categories,
                                                 ByteView dek, bool sort_by_name);

// Views sorted by the text of `member` (see compare_by_text_field), stable.
void sort_views_by(std::vector<nlohmann::json>& views, std::string_view member);

}  // namespace korvella::core::habits
