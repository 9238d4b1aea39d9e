// Runs the task operations of the core over a session opened as every service
// command of `korvella` opens it, so that the end-to-end tests can drive them
// against the simulator before the task commands exist. Arguments: the account
// flags (--api-url, --email), then `create ARGS` or `update ARGS` with the
// operation's argument record as JSON (the MCP argument keys), and `--apply` for
// an update that writes. Prints "outcome: applied" or "outcome: dry-run ACTION"
// and the outcome's JSON.
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "cli/dispatch.hpp"
#include "cli/session_access.hpp"
#include "core/tasks/create_task.hpp"
#include "core/tasks/update_task.hpp"

namespace {

using korvella::ExitResult;
using korvella::SecretString;
using korvella::cli::GlobalArgs;
using nlohmann::json;

template <class T>
void take(const json& args, const char* key, std::optional<T>& into) {
  if (args.contains(key)) into = args.at(key).get<T>();
}

void take_text(const json& args, const char* key, std::optional<SecretString>& into) {
  if (args.contains(key)) into = SecretString(args.at(key).get<std::string>());
}

korvella::core::tasks::CreateTaskArgs create_args(const json& a) {
  korvella::core::tasks::CreateTaskArgs args;
  args.title = SecretString(a.value("title", std::string()));
  take_text(a, "details", args.details);
  take(a, "project_id", args.project_id);
  take(a, "parent_task_id", args.parent_task_id);
  take(a, "priority", args.priority);
  take(a, "label_ids", args.label_ids);
  take(a, "recurrence_frequency", args.recurrence_frequency);
  return args;
}

korvella::core::tasks::TaskUpdate update_args(const json& a) {
  korvella::core::tasks::TaskUpdate update;
  update.id = a.at("id").get<std::string>();
  take_text(a, "title", update.title);
  take_text(a, "details", update.details);
  take(a, "project_id", update.project_id);
  take(a, "project_section_id", update.project_section_id);
  take(a, "priority", update.priority);
  take(a, "is_blocked", update.is_blocked);
  take(a, "label_ids", update.label_ids);
  take(a, "parent_task_id", update.parent_task_id);
  update.clear_parent = a.value("clear_parent", false);
  take(a, "recurrence_scope", update.recurrence_scope);
  return update;
}

struct Options {
  std::string action;
  json args;
  bool apply = false;
};

ExitResult probe(const GlobalArgs& globals, const Options& options) {
  auto opened = korvella::cli::open_session(globals);
  if (!opened) return std::unexpected(std::move(opened).error());
  auto& session = opened->session;
  const korvella::SecretBytes dek = session.dek;
  auto outcome =
      options.action == "create"
          ? korvella::core::tasks::create_task(session, dek, create_args(options.args))
          : korvella::core::tasks::update_task(session, dek, update_args(options.args), options.apply,
                                               korvella::core::sharing::kept_agent_secrets(
                                                   korvella::cli::credential_store(), session.email));
  if (!outcome) return std::unexpected(std::move(outcome).error());
  if (outcome->kind() == korvella::core::OpOutcome::Kind::DryRun)
    std::cout << "outcome: dry-run " << outcome->action() << "\n";
  else
    std::cout << "outcome: applied\n";
  std::cout << outcome->value().dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  GlobalArgs globals;
  Options options;
  const std::span<char*> args(argv + 1, static_cast<std::size_t>(argc - 1));
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if ((arg == "create" || arg == "update") && has_value) {
      options.action = arg;
      options.args = json::parse(std::string_view(args[++i]));
    } else if (arg == "--apply") {
      options.apply = true;
    } else if (arg == "--email" && has_value) {
      globals.email = args[++i];
    } else if (arg == "--api-url" && has_value) {
      globals.api_url = args[++i];
    } else {
      std::cerr << "task_probe: unexpected argument " << arg << "\n";
      return 2;
    }
  }
  if (options.action.empty()) {
    std::cerr << "task_probe: create or update is required\n";
    return 2;
  }
  return korvella::cli::exit_code_for(probe(globals, options));
}
