#include "core/organizations/project_rekey_rows.hpp"

#include "core/organizations/rotate_org_key.hpp"

namespace korvella::core::organizations {

void ProjectRekeySweep::add(std::string_view project_id, const Rekey& rekey, RowStyle style) {
  const char* const rekeyed_key = style == RowStyle::rotation ? "rekeyed" : "rotated";
  const auto outcome = rekey();
  if (!outcome) {
    m_rows.push_back({{"projectId", project_id}, {rekeyed_key, false}, {"error", outcome.error().display()}});
    return;
  }
  nlohmann::json row = {{"projectId", outcome->project_id},
                        {rekeyed_key, outcome->rekeyed},
                        {"epochAdvanced", outcome->epoch_advanced ? nlohmann::json(*outcome->epoch_advanced)
                                                                  : nlohmann::json(nullptr)},
                        {"gateResealed", outcome->gate_resealed},
                        {"resealedTo", outcome->resealed_to}};
  if (style == RowStyle::rotation)
    row["reason"] = outcome->rekeyed ? nlohmann::json(nullptr) : nlohmann::json(k_member_owned_reason);
  if (outcome->rekeyed) ++m_rekeyed;
  if (outcome->rekeyed && outcome->gate_resealed) ++m_done;
  m_rows.push_back(std::move(row));
}

}  // namespace korvella::core::organizations
