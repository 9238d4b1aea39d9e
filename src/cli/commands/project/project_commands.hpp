#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/cli_error.hpp"
#include "cli/command_spec.hpp"

// `project` and its nested `section` and `workflow` groups. Project names,
// section names and workflow labels are content and never arguments: they come
// from standard input or --content-file. Ids, the task-key prefix and the
// colour token are carried exactly as typed; the handlers and the service judge them.
namespace korvella::cli {

struct GlobalArgs;

// The local sort of the name listings (`project list`, `label list`); the one word is matched exactly.
enum class NameSort { name };
std::span<const ChoiceName<NameSort>> choice_names(NameSort);

struct NameListArgs {
  std::optional<NameSort> sort{};
};

struct ProjectAddArgs {
  std::optional<std::string> task_key_prefix{};
};

struct ProjectSetArgs {
  std::string id{};
  std::optional<std::string> task_key_prefix{};  // present and empty: task keys off
  std::optional<std::string> color{};
};

struct ProjectReorderArgs {
  std::vector<std::string> project_ids{};
};

struct ProjectIdArgs {
  std::string id{};
};

struct ProjectRefArgs {
  std::string project_id{};
};

struct ProjectSectionSetArgs {
  std::string project_id{};
  std::string section_id{};
};

struct ProjectSectionReorderArgs {
  std::string project_id{};
  std::vector<std::string> section_ids{};
};

struct ProjectSectionRmArgs {
  std::string project_id{};
  std::string section_id{};
  bool to_general = false;
  std::optional<std::string> move_to{};
};

// `project` with list, add, set, reorder, workflow, section and rm, in that order.
CommandSpec define_project();

ExitResult run_project_list(const GlobalArgs& globals, const NameListArgs& args);
ExitResult run_project_add(const GlobalArgs& globals, const ProjectAddArgs& args);
ExitResult run_project_set(const GlobalArgs& globals, const ProjectSetArgs& args);
ExitResult run_project_reorder(const GlobalArgs& globals, const ProjectReorderArgs& args);
ExitResult run_project_rm(const GlobalArgs& globals, const ProjectIdArgs& args);

ExitResult run_project_section_list(const GlobalArgs& globals, const ProjectRefArgs& args);
ExitResult run_project_section_add(const GlobalArgs& globals, const ProjectRefArgs& args);
ExitResult run_project_section_set(const GlobalArgs& globals, const ProjectSectionSetArgs& args);
ExitResult run_project_section_reorder(const GlobalArgs& globals, const ProjectSectionReorderArgs& args);
ExitResult run_project_section_rm(const GlobalArgs& globals, const ProjectSectionRmArgs& args);

ExitResult run_project_workflow_list(const GlobalArgs& globals, const ProjectRefArgs& args);
ExitResult run_project_workflow_set(const GlobalArgs& globals, const ProjectRefArgs& args);

}  // namespace korvella::cli
