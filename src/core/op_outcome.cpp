/*
 * Builds the outcome of an operation through named factories, each pairing a kind with a JSON
 * value; only a dry run carries an action, and only the two-argument applied sets a warning.
 */
#include "core/op_outcome.hpp"

#include <nlohmann/json.hpp>

namespace korvella::core {

OpOutcome::OpOutcome(Kind kind, std::string action, nlohmann::json value)
    : m_kind(kind),
      m_action(std::move(action)),
      m_value(std::make_unique<nlohmann::json>(std::move(value))) {}

// Destroying the unique_ptr needs the complete nlohmann::json type, which this file includes. A
// moved-from outcome is left with a null m_value.
OpOutcome::OpOutcome(OpOutcome&&) noexcept = default;
OpOutcome& OpOutcome::operator=(OpOutcome&&) noexcept = default;
OpOutcome::~OpOutcome() = default;

OpOutcome OpOutcome::applied(nlohmann::json record) { return {Kind::Applied, {}, std::move(record)}; }

OpOutcome OpOutcome::applied(nlohmann::json record, std::string warning) {
  OpOutcome outcome{Kind::Applied, {}, std::move(record)};
  outcome.m_warning = std::move(warning);
  return outcome;
}

OpOutcome OpOutcome::dry_run(std::string action, nlohmann::json preview) {
  return {Kind::DryRun, std::move(action), std::move(preview)};
}

OpOutcome OpOutcome::conflict(nlohmann::json report) { return {Kind::Conflict, {}, std::move(report)}; }

}  // namespace korvella::core
