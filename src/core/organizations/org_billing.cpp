/*
 * Reads an organization's plan and changes its subscription through the service, turning each
 * answer into JSON for the command to print. The five changing operations share one shape: with
 * `apply` false they return a dry run of their inputs before any session wrapper is made or
 * request sent; otherwise they make one endpoint call and wrap its answer as applied. Changing
 * seats and resuming also send an idempotency key. A failed call returns its error in place of an
 * outcome.
 */
#include "core/organizations/org_billing.hpp"

#include <nlohmann/json.hpp>

#include "api/idempotency_key.hpp"
#include "core/view/json_values.hpp"
#include "endpoints/organizations.hpp"
#include "session/token_session.hpp"

namespace korvella::core::organizations {
namespace {

// Keeps the key in the output with an explicit null when the value is absent. A present zero stays
// 0, so "none" and "zero" remain distinct.
template <class T>
nlohmann::json value_or_null(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Shared by change_org_seats and resume_org_billing, so a seat change has the same three keys in
// both results.
nlohmann::json seats_view(const records::OrganizationBillingSeats& seats) {
  return {{"timing", seats.timing},
          {"targetSeats", seats.target_seats},
          {"effectiveAt", value_or_null(seats.effective_at)}};
}

}  // namespace

Result<nlohmann::json> get_org_plan(session::Session& session, std::string_view org_id, bool refresh) {
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const records::OrganizationPlan plan, endpoints::get_org_plan(tokens, org_id, refresh));
  // The last four values are optional in the record and may come out as null; the others are
  // copied as the service gave them.
  return nlohmann::json{{"tier", plan.tier},
                        {"seats", plan.seats},
                        {"seatsUsed", plan.seats_used},
                        {"seatsRemaining", plan.seats_remaining},
                        {"storageBytesUsed", plan.storage_bytes_used},
                        {"storageBytesLimit", plan.storage_bytes_limit},
                        {"canManage", plan.can_manage},
                        {"billingLiveEnabled", plan.billing_live_enabled},
                        {"hasSubscription", plan.has_subscription},
                        {"billingStatus", value_or_null(plan.billing_status)},
                        {"currentPeriodEnd", value_or_null(plan.current_period_end)},
                        {"pendingSeats", value_or_null(plan.pending_seats)},
                        {"pendingSeatsEffectiveAt", value_or_null(plan.pending_seats_effective_at)}};
}

Result<OpOutcome> change_org_seats(session::Session& session, std::string_view org_id, std::int32_t seats,
                                   bool apply) {
  // Zero passes this check and is left to the service to judge.
  if (seats < 0) return std::unexpected(CliError::refused("a seat count cannot be negative"));
  if (!apply) return OpOutcome::dry_run("change_org_seats", {{"orgId", org_id}, {"seats", seats}});
  session::TokenSessionOf tokens(session);
  // One key per run: the repeat after a refresh must not be billed twice.
  const std::string key = api::new_idempotency_key();
  TRY_ASSIGN(const auto answer, endpoints::change_org_seats(tokens, org_id, key, {seats}));
  nlohmann::json result = seats_view(answer);
  // seats_view knows nothing of the organization, so its id is added to the finished object here.
  result["orgId"] = org_id;
  return OpOutcome::applied(std::move(result));
}

Result<OpOutcome> create_org_billing_checkout(session::Session& session, std::string_view org_id,
                                              std::optional<std::int32_t> seats, bool apply) {
  if (!apply)
    return OpOutcome::dry_run("create_org_billing_checkout", {{"orgId", org_id}, {"seats", value_or_null(seats)}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto answer, endpoints::create_org_billing_checkout(tokens, org_id, {.return_path = std::nullopt, .seats = seats}));
  // The subscription is not complete at this point: "applied" means only that the link was
  // created, and the note tells the person what remains to be done.
  return OpOutcome::applied({{"orgId", org_id}, {"url", answer.url}, {"note", k_checkout_note}});
}

Result<OpOutcome> create_org_billing_portal(session::Session& session, std::string_view org_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("create_org_billing_portal", {{"orgId", org_id}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto answer, endpoints::create_org_billing_portal(tokens, org_id, {}));
  return OpOutcome::applied({{"orgId", org_id}, {"url", answer.url}, {"note", k_portal_note}});
}

Result<OpOutcome> downgrade_org_billing(session::Session& session, std::string_view org_id, bool apply) {
  if (!apply) return OpOutcome::dry_run("downgrade_org_billing", {{"orgId", org_id}});
  session::TokenSessionOf tokens(session);
  TRY_ASSIGN(const auto answer, endpoints::downgrade_org_billing(tokens, org_id));
  // "downgradeScheduled" is a constant because a refused request has already returned its error
  // above. "endsAt" is null when the answer gives no end date.
  return OpOutcome::applied(
      {{"orgId", org_id}, {"downgradeScheduled", true}, {"endsAt", value_or_null(answer.ends_at)}});
}

Result<OpOutcome> resume_org_billing(session::Session& session, std::string_view org_id,
                                     std::optional<std::int32_t> seats, bool apply) {
  if (!apply) return OpOutcome::dry_run("resume_org_billing", {{"orgId", org_id}, {"seats", value_or_null(seats)}});
  session::TokenSessionOf tokens(session);
  // Made after the dry-run exit and once per run, for the same reason as in change_org_seats: a
  // resume can carry a seat change too.
  const std::string key = api::new_idempotency_key();
  TRY_ASSIGN(const auto answer, endpoints::resume_org_billing(tokens, org_id, key, {seats}));
  // The resume and the seat change are reported apart. "resumed" can be true while "seatChange" is
  // null and "seatChangeError" is set, so a reader interested in the seats must look at those keys
  // and not at "resumed" alone.
  return OpOutcome::applied(
      {{"orgId", org_id},
       {"resumed", true},
       {"endsAt", value_or_null(answer.ends_at)},
       {"seatChange", answer.seat_change ? seats_view(*answer.seat_change) : nlohmann::json(nullptr)},
       {"seatChangeError", value_or_null(answer.seat_change_error)},
       {"seatChangeErrorDetail", value_or_null(answer.seat_change_error_detail)}});
}

}  // namespace korvella::core::organizations
