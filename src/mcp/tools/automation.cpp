#include <nlohmann/json.hpp>

#include "core/automation/evaluate_task_automations.hpp"
#include "mcp/tools/all_tools.hpp"
#include "mcp/tools/locked_call.hpp"

// The task automation over one page of the change feed. The service names
// only which tasks changed; the tasks and projects are opened here, and the
// proposed workflow states are written only when the caller confirms.

namespace korvella::mcp::tools {
namespace {

struct EvaluateTaskAutomationsArgs {
  std::optional<std::int64_t> since;
  std::optional<std::string> project;
  std::optional<bool> confirm;
};
const json::RecordTable& record_table(json::Tag<EvaluateTaskAutomationsArgs>) {
  using A = EvaluateTaskAutomationsArgs;
  static constexpr json::FieldSpec fields[] = {
      arg<&A::since>("since", "Sync cursor to evaluate after. Defaults to 0."),
      arg<&A::project>("project", "Restrict to one project id or decrypted project name."),
      arg<&A::confirm>("confirm", "Apply proposed workflow-state writes (default false -> dry-run proposals)."),
  };
  static constexpr json::RecordTable table{"EvaluateTaskAutomationsArgs", fields,
                                           "Arguments for `evaluate_task_automations`."};
  return table;
}

// The report answers both ways: unconfirmed, its proposals are the preview.
ToolResult evaluate_task_automations(McpServer& server, EvaluateTaskAutomationsArgs args) {
  return locked_value(server, "evaluate_task_automations", [&](session::Session& session) {
    return core::automation::evaluate_task_automations(session, session.dek, args.since.value_or(0),
                                                       args.project, confirmed(args.confirm));
  });
}

}  // namespace

std::span<const ToolDecl> automation_tools() {
  static constexpr ToolDecl tools[] = {
      tool<&evaluate_task_automations>(
          "evaluate_task_automations",
          "Evaluate ZK-safe local task automation rules after a sync cursor. The API only supplies metadata "
          "event hints; this tool fetches and decrypts matching tasks/projects locally, returns dry-run "
          "proposals by default, and applies workflow-state writes only when confirm=true."),
  };
  return tools;
}

}  // namespace korvella::mcp::tools
