#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_spec.hpp"

// The argument records of the category, habit, check-in, calendar and planning
// commands. Names, icons, descriptions, titles and notes are content and never
// arguments: they come from standard input or --content-file. Every text is
// carried as typed; the service judges the words and dates.
namespace korvella::cli {

// The local sorts of these listings; each accepts its one word exactly.
enum class PlannerNameSort { name };
std::span<const ChoiceName<PlannerNameSort>> choice_names(PlannerNameSort);
enum class BlockTitleSort { title };
std::span<const ChoiceName<BlockTitleSort>> choice_names(BlockTitleSort);

// The commands that take one id and nothing else.
struct PlannerIdArgs {
  std::string id{};
};

struct CategoryListArgs {
  std::optional<PlannerNameSort> sort{};
};
struct CategoryWriteArgs {
  std::optional<std::string> color{};
  std::optional<std::int32_t> sort{};
};
struct CategorySetArgs {
  std::string id{};
  std::optional<std::string> color{};
  std::optional<std::int32_t> sort{};
};

struct HabitListArgs {
  std::optional<std::string> week{};
  bool include_archived = false;
  std::optional<PlannerNameSort> sort{};
};
struct HabitWriteArgs {
  std::optional<std::string> category{};
  std::optional<std::string> cadence{};
  std::optional<std::string> goal{};
  std::optional<std::string> schedule{};
  std::optional<double> target{};
};
struct HabitSetArgs {
  std::string id{};
  std::optional<std::string> category{};
  std::optional<std::string> cadence{};
  std::optional<std::string> goal{};
  std::optional<std::string> schedule{};
  std::optional<double> target{};
};

struct CheckinLogArgs {
  std::string habit_id{};
  std::string date{};
  std::optional<std::string> status{};
  std::optional<double> value{};
  std::optional<std::int32_t> duration{};
  std::vector<std::string> item{};
};
struct CheckinClearArgs {
  std::string habit_id{};
  std::string date{};
};

struct CalendarListArgs {
  std::optional<std::string> start{};
  std::optional<std::string> end{};
  std::optional<BlockTitleSort> sort{};
};
struct CalendarAddArgs {
  std::string start{};
  std::string end{};
  std::optional<std::string> task{};
  bool allow_soft_conflict = false;
  std::optional<std::string> recur{};
  std::optional<std::string> location{};
  std::vector<std::int32_t> remind{};
  std::optional<std::string> calendar{};
};
struct CalendarMoveArgs {
  std::string id{};
  std::string start{};
  std::string end{};
  std::optional<std::string> task{};
  bool allow_soft_conflict = false;
  std::optional<std::string> series{};
  std::optional<std::string> recur{};
  std::optional<std::string> scope{};
  std::optional<std::string> location{};
  std::vector<std::int32_t> remind{};
  std::optional<std::string> calendar{};
};
struct CalendarRmArgs {
  std::string id{};
  std::optional<std::string> scope{};
};

struct CalendarManageListArgs {
  bool include_archived = false;
  std::optional<PlannerNameSort> sort{};
};
struct CalendarManageWriteArgs {
  std::optional<std::string> color{};
  std::optional<std::int32_t> sort{};
  std::optional<std::string> kind{};
  bool hidden = false;
  bool visible = false;
  bool is_default = false;  // --default
};
struct CalendarManageSetArgs {
  std::string id{};
  std::optional<std::string> color{};
  std::optional<std::int32_t> sort{};
  std::optional<std::string> kind{};
  bool hidden = false;
  bool visible = false;
  bool is_default = false;
};

struct PlanningTodayArgs {
  std::optional<std::string> date{};
};

}  // namespace korvella::cli
