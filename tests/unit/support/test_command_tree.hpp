#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_spec.hpp"
#include "cli/global_args.hpp"

namespace korvella::testing {

// The argument records of the test tree, one per argument shape the real tree uses.
struct EmailArgs {
  std::string email;
};
struct SampleTaskListArgs {
  std::optional<std::string> org;
  std::optional<std::string> project;
  std::optional<std::string> trace_url;
};
struct SampleTaskGetArgs {
  std::string id;
};
struct SampleTaskAddArgs {
  std::string project;
  std::optional<std::string> workflow_state;
  std::optional<std::string> assignee_user;
  std::optional<std::string> assignee_agent;
  std::optional<std::int32_t> duration;
  std::vector<std::string> label;
};
struct SampleTaskReorderArgs {
  std::string parent;
  std::vector<std::string> ids;
};
struct EvaluateArgs {
  std::uint64_t since = 0;
  std::optional<std::string> project;
  bool confirm = false;
};
struct HabitAddArgs {
  std::optional<double> target;
};
enum class PolicyArg { anyone, known_contacts };
std::span<const cli::ChoiceName<PolicyArg>> choice_names(PolicyArg);
struct PolicyArgs {
  PolicyArg policy = PolicyArg::anyone;
};

// A small command tree with the argument shapes the real tree uses: groups,
// nested groups, positionals, lists, numbers, choices, conflicts, aliases and a
// hidden command. Its handlers record what they were given.
cli::CommandSpec test_command_tree();

struct HandlerCall {
  std::string handler;
  cli::GlobalArgs globals;
  std::any record;

  template <class Args>
  const Args& args() const {
    return cli::record_of<Args>(record);
  }
};

// The last call of a test handler, reset by reset_handler_calls().
const std::optional<HandlerCall>& last_handler_call();
void reset_handler_calls();

// What the "fail" command's handler returns next.
void set_failing_result(ExitResult result);

}  // namespace korvella::testing
