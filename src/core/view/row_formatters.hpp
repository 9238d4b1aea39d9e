#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvella::core::view {

// One line of a human listing (without its line break) from one JSON item.
// Formatters never fail: every member they read has a fallback.
using RowFormatter = std::function<std::string(const nlohmann::json&)>;

std::string task_line(const nlohmann::json& item);
// What a task's line shows, read from its view or straight from its record.
struct TaskLineParts {
  bool completed = false;
  std::string_view title;  // the text, or what stands in for it
  std::string_view priority;
  std::optional<std::string_view> due;
  std::optional<std::string_view> key;
  std::optional<std::string_view> project;
  std::string_view id;
};
std::string format_task_line(const TaskLineParts& parts);
std::string project_line(const nlohmann::json& item);
std::string section_line(const nlohmann::json& item);
std::string label_line(const nlohmann::json& item);
std::string category_line(const nlohmann::json& item);
std::string habit_line(const nlohmann::json& item);
std::string calendar_block_line(const nlohmann::json& item);
std::string calendar_line(const nlohmann::json& item);
std::string agent_line(const nlohmann::json& item);
std::string dated_id_line(const nlohmann::json& item);
std::string grant_line(const nlohmann::json& item);
std::string share_link_line(const nlohmann::json& item);
std::string public_share_line(const nlohmann::json& item);
std::string claimed_invite_line(const nlohmann::json& item);
std::string shared_member_line(const nlohmann::json& item);
// The organization listings; a member that is missing or not text shows as
// "—" (an organization's name as "<encrypted>").
std::string organization_line(const nlohmann::json& item);
std::string org_member_line(const nlohmann::json& item);
std::string org_invite_line(const nlohmann::json& item);
// Chooses the line by the match's "kind".
std::string search_match_line(const nlohmann::json& item);

}  // namespace korvella::core::view
