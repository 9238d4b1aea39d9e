#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/organizations/rekey_org_project.hpp"

namespace korvella::core::organizations {

// The key rotation reports {projectId, rekeyed, epochAdvanced, gateResealed,
// reason, resealedTo}; a member removal {projectId, rotated, epochAdvanced,
// gateResealed, resealedTo}, resealedTo being the e-mails the project's new key
// was sealed to (none when it was not re-keyed). Either adds "lateGrants" for
// shares its advance did not reach, and "withheldGrants" for live grants that
// name a member it leaves out (late_grants.hpp).
enum class RowStyle { rotation, removal };

// One row per organization project, in order. A project whose re-key (or
// whose member listing) fails becomes an error row and the sweep goes on.
class ProjectRekeySweep {
 public:
  using Rekey = std::function<Result<org_offboarding::ProjectRekeyOutcome>()>;

  void add(std::string_view project_id, const Rekey& rekey, RowStyle style);

  const nlohmann::json& rows() const { return m_rows; }
  // Rows that advanced the project and re-sealed its gate.
  std::size_t done_count() const { return m_done; }
  // Rows whose project was advanced (the removal's "rotatedCount").
  std::size_t rekeyed_count() const { return m_rekeyed; }
  bool all_done() const { return m_done == m_rows.size(); }

 private:
  nlohmann::json m_rows = nlohmann::json::array();
  std::size_t m_done = 0;
  std::size_t m_rekeyed = 0;
};

// Once the rows are printed: Refused naming every project whose row carries an
// error, each of which the same command run again finishes; none when no row
// does (or there are no rows). A project a member owns is no error: no re-run
// can re-key it, and its row says so.
std::optional<CliError> unfinished_sweep(const nlohmann::json& rows);
// Its text alone.
std::optional<std::string> unfinished_sweep_text(const nlohmann::json& rows);

}  // namespace korvella::core::organizations
