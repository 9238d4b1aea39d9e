/*
 * Sends the organization calls that need more than a fixed path and a body: the plan read, which
 * picks between two paths, and two billing writes, which carry an idempotency key. Both writes go
 * through `post_idempotent`, so they differ only in path, body and result type.
 */
#include "endpoints/organizations.hpp"

namespace korvella::endpoints {

namespace {

constexpr Operation<Get, 1, records::OrganizationPlan> k_get_org_plan{"get_org_plan", "/api/orgs/{}/plan"};
// The query is fixed text in the template, so this operation takes one path value, just like the
// plain read.
constexpr Operation<Get, 1, records::OrganizationPlan> k_get_org_plan_refreshed{
    "get_org_plan", "/api/orgs/{}/plan?refresh=1"};
constexpr std::string_view k_seats_path = "/api/orgs/{}/billing/seats";
constexpr std::string_view k_resume_path = "/api/orgs/{}/billing/resume";

template <class T, class B>
Result<T> post_idempotent(api::TokenSession& session, std::string_view path_template, std::string_view org_id,
                          std::string_view idempotency_key, const B& body) {
  const std::array<std::string_view, 1> values{org_id};
  // A path that cannot be filled returns its error here, before anything is sent. With org id
  // "o1", `k_seats_path` becomes "/api/orgs/o1/billing/seats".
  TRY_ASSIGN(const std::string path, fill_path(path_template, values));
  // Kept in a local so that the written JSON lives until the send, with its possible repeat, has
  // returned.
  const WrittenBody written = write_body(body);
  return api::send_with_refresh<api::post_json_idempotent>(session, path, {written.json(), idempotency_key},
                                                           api::json_decoder<T>());
}

}  // namespace

Result<records::OrganizationPlan> get_org_plan(api::TokenSession& session, std::string_view org_id,
                                               bool refresh) {
  return refresh ? k_get_org_plan_refreshed(session, org_id) : k_get_org_plan(session, org_id);
}

Result<records::OrganizationBillingSeats> change_org_seats(api::TokenSession& session,
                                                           std::string_view org_id,
                                                           std::string_view idempotency_key,
                                                           const ChangeSeatsRequest& body) {
  return post_idempotent<records::OrganizationBillingSeats>(session, k_seats_path, org_id, idempotency_key,
                                                            body);
}

Result<records::OrganizationBillingResume> resume_org_billing(api::TokenSession& session,
                                                              std::string_view org_id,
                                                              std::string_view idempotency_key,
                                                              const ResumeBillingRequest& body) {
  // `T` is named explicitly because it appears only in the return type and cannot be deduced; `B`
  // comes from `body`.
  return post_idempotent<records::OrganizationBillingResume>(session, k_resume_path, org_id, idempotency_key,
                                                             body);
}

}  // namespace korvella::endpoints
