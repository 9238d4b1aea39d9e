#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace korvella::core {

// How every write ends: applied, only previewed, or refused by the service for
// a calendar time conflict. The command line prints it; the MCP server turns
// it into a tool result. The value owns its contents.
class OpOutcome {
 public:
  enum class Kind { Applied, DryRun, Conflict };

  // The record the operation returns, in the shape the operation chooses.
  static OpOutcome applied(nlohmann::json record);
  // Applied, with what went wrong once every write was done (a read of the
  // result that failed): the command still succeeded, and says so beside it.
  static OpOutcome applied(nlohmann::json record, std::string warning);
  // Nothing was written. The action is the name of the MCP tool performing the
  // write (such as "create_task"); the preview shows in plain text what would be.
  static OpOutcome dry_run(std::string action, nlohmann::json preview);
  // The body of the HTTP 409 answer as JSON, null when it was not JSON.
  static OpOutcome conflict(nlohmann::json report);

  OpOutcome(OpOutcome&&) noexcept;
  OpOutcome& operator=(OpOutcome&&) noexcept;
  ~OpOutcome();

  Kind kind() const { return m_kind; }
  // The action of a DryRun; empty for the other kinds.
  const std::string& action() const { return m_action; }
  // The record, the preview or the conflict report.
  const nlohmann::json& value() const { return *m_value; }
  // The warning of an Applied outcome; empty when there is none.
  const std::string& warning() const { return m_warning; }

 private:
  OpOutcome(Kind kind, std::string action, nlohmann::json value);

  Kind m_kind;
  std::string m_action;
  std::unique_ptr<nlohmann::json> m_value;
  std::string m_warning;
};

}  // namespace korvella::core
